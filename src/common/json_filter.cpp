#include "common/json_filter.hpp"

#include <algorithm>
#include <cstring>

namespace dz {
namespace {

const JsonFilterNode WHOLE_VALUE{};

// Names are kept in order of length first: looking a key up then compares
// lengths, and bytes only of names as long as the key.
bool before(std::string_view a, std::string_view b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}
bool by_name(const JsonFilterNode& node, std::string_view name) { return before(node.name, name); }

JsonFilterNode& named_child(JsonFilterNode& parent, std::string_view name) {
    auto at = std::lower_bound(parent.named.begin(), parent.named.end(), name, by_name);
    if (at != parent.named.end() && at->name == name) return *at;
    JsonFilterNode child;
    child.name = std::string(name);
    return *parent.named.insert(at, std::move(child));
}

}  // namespace

const JsonFilterNode* JsonFilterNode::member(std::string_view key) const {
    if (whole) return this;
    // Among the names as long as the key, the first byte rules out most.
    auto at = std::lower_bound(named.begin(), named.end(), key.size(),
                               [](const JsonFilterNode& node, std::size_t size) { return node.name.size() < size; });
    for (; at != named.end() && at->name.size() == key.size(); ++at) {
        if (!key.empty() && at->name.front() != key.front()) continue;
        if (std::memcmp(at->name.data(), key.data(), key.size()) == 0) return &*at;
    }
    return others ? &WHOLE_VALUE : nullptr;
}

JsonFilter::JsonFilter(std::initializer_list<std::string_view> paths) {
    root_.whole = false;
    for (std::string_view path : paths) {
        JsonFilterNode* at = &root_;
        while (true) {
            const std::size_t dot = path.find('.');
            const std::string_view step = path.substr(0, dot);
            if (step == "*") {
                at->whole = false;
                at->others = true;
                break;
            }
            at->whole = false;
            at = &named_child(*at, step);
            if (dot == std::string_view::npos) break;
            path.remove_prefix(dot + 1);
        }
    }
}

}  // namespace dz
