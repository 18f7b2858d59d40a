/*
 * Holds one verbose flag and one settings object for the whole process, each behind its own mutex.
 * Function-local statics create them, which the language makes safe even when several threads make
 * the first call together.
 */
#include "common/global_state.hpp"

#include <mutex>

namespace dz {
namespace {

template <class T>
struct Cell {
    std::mutex lock;
    T value{};
};

Cell<bool>& verbose_cell() {
    static Cell<bool> cell;
    return cell;
}

Cell<PluginSettings>& settings_cell() {
    static Cell<PluginSettings> cell;
    return cell;
}

}  // namespace

void set_verbose(bool verbose) {
    auto& cell = verbose_cell();
    std::lock_guard guard(cell.lock);
    cell.value = verbose;
}

bool is_verbose() {
    auto& cell = verbose_cell();
    std::lock_guard guard(cell.lock);
    return cell.value;
}

void set_settings(PluginSettings settings) {
    auto& cell = settings_cell();
    std::lock_guard guard(cell.lock);
    cell.value = std::move(settings);
}

PluginSettings get_settings() {
    auto& cell = settings_cell();
    std::lock_guard guard(cell.lock);
    // The copy is complete before the guard releases the lock.
    return cell.value;
}

}  // namespace dz
