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
    // The runs between bytes to escape go in whole.
    size_t run = 0;
    for (size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        const auto byte = static_cast<uint8_t>(c);
        if (c != '"' && c != '\\' && byte >= 0x20)
            continue;
        json.append(text, run, k - run);
        run = k + 1;
        if (byte >= 0x20) {
            json += '\\';
            json += c;
        } else {
            const char escaped[] = {'\\', 'u', '0', '0', HEX[byte >> 4], HEX[byte & 0xF]};
            json.append(escaped, sizeof escaped);
        }
    }
    json.append(text, run, text.size() - run);
    json += '"';
}

} // namespace dumpcheck
