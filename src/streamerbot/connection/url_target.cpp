#include "streamerbot/connection/url_target.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

namespace dz {

UrlTarget parse_url_target(std::string_view url) {
    UrlTarget out;
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed) {
        out.error = "invalid URL \"" + std::string(url) + "\": " + parsed.error().message();
        return out;
    }
    const boost::urls::url_view& u = *parsed;
    if (u.encoded_host().empty()) {
        out.error = "invalid URL \"" + std::string(url) + "\": no host";
        return out;
    }
    // After the port only an empty path or one starting with "/" may follow
    // (RFC 3986, path-abempty); Boost.URL 1.81 also takes "ws://h:8080ws" as
    // host h, port 8080 and path "ws", which would send a request for "ws".
    if (!u.encoded_path().empty() && u.encoded_path().front() != '/') {
        out.error = "invalid URL \"" + std::string(url) + "\": the path after the port does not start with \"/\"";
        return out;
    }
    out.host = u.host_address();
    out.port = u.has_port() && !u.port().empty() ? std::string(u.port()) : std::string("80");
    out.host_and_port = std::string(u.encoded_host_and_port());
    out.target = u.encoded_target().empty() ? std::string("/") : std::string(u.encoded_target());
    return out;
}

}  // namespace dz
