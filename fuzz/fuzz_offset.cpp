// libFuzzer target: the offset argument's conversion against the C library's
// "%X" on the same text, wherever the two are meant to agree (up to 16
// significant digits, where "%X" keeps the low 32 bits exactly).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "field_cursor.h"

namespace {

// Beyond this many significant digits "%X" saturates, and the tool keeps the
// low 32 bits instead.
constexpr size_t SCANF_EXACT_DIGITS = 16;

// Whether the first number of text has more significant digits than that.
bool too_long_for_scanf(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && dumpcheck::BYTE_CLASS[static_cast<uint8_t>(text[i])] >= dumpcheck::DIGIT_CLASS_END)
        ++i;
    if (i < text.size() && text[i] == '0' && i + 1 < text.size() && (text[i + 1] | 0x20) == 'x')
        i += 2;
    while (i < text.size() && text[i] == '0')
        ++i;
    size_t digits = 0;
    while (i < text.size() && dumpcheck::BYTE_CLASS[static_cast<uint8_t>(text[i])] < dumpcheck::DIGIT_CLASS_END) {
        ++digits;
        ++i;
    }
    return digits > SCANF_EXACT_DIGITS;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An argument ends at its first NUL.
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();
    uint32_t ours = 0;
    bool ok = dumpcheck::parse_hex_field(text, ours);
    if (too_long_for_scanf(text))
        return 0;
    unsigned theirs = 0;
    bool scanf_ok = std::sscanf(text.c_str(), "%X", &theirs) == 1;
    if (ok != scanf_ok || (ok && ours != theirs))
        std::abort();
    return 0;
}
