#pragma once
// Where a ws:// or http:// URL built from the settings points, read with
// Boost.URL. The settings are pasted into the URL unchecked, so a URL that does
// not parse is an ordinary outcome, reported before anything touches the network.

#include <string>
#include <string_view>

namespace dz {

struct UrlTarget {
    std::string host;           // for the resolver: a name, or an address without brackets
    std::string port;           // the URL's port; "80" when it has none or an empty one
    std::string host_and_port;  // the Host header, as written in the URL
    std::string target;         // path and query; "/" when the path is empty
    std::string error;          // why the URL does not parse; empty when it does

    bool ok() const { return error.empty(); }
};

UrlTarget parse_url_target(std::string_view url);

}  // namespace dz
