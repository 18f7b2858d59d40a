// The stand-in hosts live in the folders beside this file.
