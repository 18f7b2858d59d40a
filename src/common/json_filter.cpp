/*
 * Turns dotted paths into a tree of nodes and tells, for a key, which node governs its value. The
 * constructor grows the tree from the root, one node per step, sharing nodes between paths with a
 * common start. The length index is computed only once the tree is complete, since an insertion
 * shifts positions in the sorted names, and lookups depend on it.
 */
#include "common/json_filter.hpp"

#include <algorithm>
#include <cstring>

namespace dz {
namespace {

// Its defaults keep everything and member() on it returns itself, so whatever lies below stays
// kept too.
const JsonFilterNode WHOLE_VALUE{};

// Names are kept in order of length first: looking a key up then compares
// lengths, and bytes only of names as long as the key.
bool before(std::string_view a, std::string_view b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}
bool by_name(const JsonFilterNode& node, std::string_view name) { return before(node.name, name); }

void index_lengths(JsonFilterNode& node) {
    // With names "id", "name" and "text", entries 0 to 2 hold 0, entries 3 and 4 hold 1, and the
    // rest hold 3: length 4 spans [1, 3).
    for (std::size_t bucket = 0; bucket <= 32; ++bucket) {
        auto first = std::find_if(node.named.begin(), node.named.end(),
                                  [&](const JsonFilterNode& child) { return child.name.size() >= bucket; });
        node.first_of_length[bucket] = static_cast<std::uint16_t>(first - node.named.begin());
    }
    node.first_of_length[33] = static_cast<std::uint16_t>(node.named.size());
    for (JsonFilterNode& child : node.named) index_lengths(child);
}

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
    // Only names as long as the key are compared, and their first byte
    // rules out most of them.
    const std::size_t bucket = std::min<std::size_t>(key.size(), 32);
    for (std::size_t i = first_of_length[bucket]; i < first_of_length[bucket + 1]; ++i) {
        const JsonFilterNode& child = named[i];
        // The last bucket mixes lengths from 32 up, so sizes must match before memcmp reads
        // key.size() bytes.
        if (child.name.size() != key.size() || (!key.empty() && child.name.front() != key.front())) continue;
        if (std::memcmp(child.name.data(), key.data(), key.size()) == 0) return &child;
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
            // The pointer survives later steps, which insert only below it; the next path restarts
            // at the root.
            at = &named_child(*at, step);
            if (dot == std::string_view::npos) break;
            path.remove_prefix(dot + 1);
        }
    }
    index_lengths(root_);
}

}  // namespace dz
