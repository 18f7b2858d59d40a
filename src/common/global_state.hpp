#pragma once
// Process-wide state shared by the tasks: the verbose flag and the current
// settings. Each cell is created on first use and has its own lock, held only
// for a copy or a replacement, so no caller ever waits on another's work.

#include "common/plugin_settings.hpp"

namespace dz {

void set_verbose(bool verbose);
bool is_verbose();

// Replaces the stored settings as a whole.
void set_settings(PluginSettings settings);
// An independent copy of the stored settings (defaults until the first set).
PluginSettings get_settings();

}  // namespace dz
