#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the demo, the soak run,
# the fuzz corpus maker and the Windows cross-build need. Safe to run again: packages already present are skipped.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libboost1.81-dev          # Asio, Beast, Boost.JSON, Boost.URL (header-only use)
  libgtest-dev libgmock-dev googletest
  libbenchmark-dev          # Google Benchmark for bench/
  libssl-dev                # libcrypto: SHA-256 and base64 for Streamer.bot authentication
  zip unzip                 # the .tpp package
  clang-14 libclang-rt-14-dev  # the fuzz preset: clang++-14 and libFuzzer's runtime
  llvm-14                   # llvm-symbolizer: file and line in sanitizer and fuzzer crash reports
  python3                   # scripts/soak.py, fuzz/make_corpus.py, scripts/make-icon.py (standard library only)
)
if [ "${WITH_WINDOWS:-0}" = 1 ]; then
  packages+=(g++-mingw-w64-x86-64-posix wine64 wine)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
