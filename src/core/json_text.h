// A JSON string literal, for the renderings that speak JSON (the SARIF log,
// the page's binding): quotes and backslashes escaped, control characters as
// \u00XX, everything else (UTF-8 included) as it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dumpcheck {

inline void put_json_string(std::string& json, std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    json += '"';
    for (char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20) {
            json += "\\u00";
            json += HEX[byte >> 4];
            json += HEX[byte & 0xF];
        } else {
            json += c;
        }
    }
    json += '"';
}

} // namespace dumpcheck
