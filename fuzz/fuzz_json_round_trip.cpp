// The JSON layer: any bytes that parse are written in the compact and in the
// indented form, and each form parses back to exactly the same value (numbers
// bit for bit). The compact form is one line and canonical: writing the value
// read back from it gives the same text.

#include "fuzz_support.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    dz::fuzz::quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dz;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    ParsedJson parsed = parse_json(input);
    if (!parsed.ok()) {
        DZ_FUZZ_CHECK(parsed.error.find(" at line ") != std::string::npos);
        return 0;
    }

    const std::string compact = to_compact(parsed.value);
    DZ_FUZZ_CHECK(is_valid_utf8(compact));
    DZ_FUZZ_CHECK(compact.find('\n') == std::string::npos);
    ParsedJson from_compact = parse_json(compact);
    DZ_FUZZ_CHECK(from_compact.ok());
    DZ_FUZZ_CHECK(fuzz::same_value(parsed.value, from_compact.value));
    DZ_FUZZ_CHECK(to_compact(from_compact.value) == compact);

    const std::string indented = to_indented(parsed.value);
    ParsedJson from_indented = parse_json(indented);
    DZ_FUZZ_CHECK(from_indented.ok());
    DZ_FUZZ_CHECK(fuzz::same_value(parsed.value, from_indented.value));
    return 0;
}
