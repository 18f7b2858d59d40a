#pragma once
// The members of a JSON document a reader actually reads. A parse given a
// filter still checks the whole text, but builds only the values the filter
// keeps: a 2 KB event of which three texts are read costs a few small
// allocations instead of a hundred.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

// One step of a filter: what to keep of the value found there.
struct JsonFilterNode {
    std::string name;                     // the member this node stands for
    bool whole = true;                    // keep the value with everything in it
    bool others = false;                  // members no path names are kept whole
    std::vector<JsonFilterNode> named;    // sorted by length, then by name
    // Where the names of each length start in `named`: entry n for names n
    // bytes long (n < 32), entry 32 for longer ones, entry 33 at the end.
    std::array<std::uint16_t, 34> first_of_length{};

    // What to keep of member `key` of an object kept by this node: the node
    // for it, or nullptr to skip it.
    const JsonFilterNode* member(std::string_view key) const;
};

class JsonFilter {
public:
    // Each path names members from the top of the document: "data.user.name".
    // A member a path ends at is kept with everything in it. Of a member that
    // longer paths go through, an object keeps only the members they name; an
    // array keeps every element, each filtered like the array itself. A text,
    // number, true, false or null at a named place is always kept. "*" as a
    // path's last step keeps every member of that object that no other path
    // names, whole ("*" alone: the whole top level but what is named).
    JsonFilter(std::initializer_list<std::string_view> paths);

    const JsonFilterNode& root() const { return root_; }

private:
    JsonFilterNode root_;
};

}  // namespace dz
