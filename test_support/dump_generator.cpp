// The dump generator: records, block sums and, for the random shape, every
// field form the tool accepts and the damage a dump may suffer.
#include "dump_generator.h"

#include <cstring>

namespace dumpgen {

namespace {

constexpr char UPPER[] = "0123456789ABCDEF";
constexpr char LOWER[] = "0123456789abcdef";

void put_hex(std::string& out, uint32_t value, int digits, bool lower = false) {
    const char* set = lower ? LOWER : UPPER;
    char text[16];
    int n = 0;
    do {
        text[n++] = set[value & 0xF];
        value >>= 4;
    } while (value != 0);
    while (n < digits)
        text[n++] = '0';
    while (n > 0)
        out += text[--n];
}

// One field that reads back as value, or as value with higher bits that the
// checks ignore, in a random form of at most 16 significant digits (where
// dumpcheck and "%X" agree).
void put_random_field(rng& r, std::string& out, uint32_t value, int digits) {
    uint32_t form = r.below(100);
    if (form < 60) {
        put_hex(out, value, digits);
        return;
    }
    bool lower = r.chance(30);
    if (form < 68) {
        out += r.chance(50) ? "0x" : "0X";
    } else if (form < 74) {
        out += '+';
    } else if (form < 80) {
        out += "-";
        value = 0u - value;
        put_hex(out, value, 1, lower);
        return;
    } else if (form < 88) {
        // Higher bits that only the low byte or the low 16 bits ignore.
        put_hex(out, value | (r.below(0x100) << 24), 1, lower);
        return;
    } else if (form < 91) {
        put_hex(out, value, digits + 1 + static_cast<int>(r.below(10)), lower);
        return;
    } else if (form < 94) {
        // 9 to 16 significant digits: bits above the 32 that are kept.
        put_hex(out, 1 + r.below(0xFFFFFFFEu), 1, lower);
        put_hex(out, value, 8, lower);
        return;
    }
    put_hex(out, value, digits, lower);
}

void put_space(rng& r, std::string& out) {
    static const char* const SPACES[] = {" ", " ", " ", "  ", "\t", "\r\n", "\n", "\n\n", " \v", "\f"};
    out += SPACES[r.below(10)];
}

void put_line_end(const dump_plan& plan, std::string& out) {
    switch (plan.kind) {
    case shape::one_line:
        out += ' ';
        break;
    case shape::crlf:
        out += "\r\n";
        break;
    default:
        out += '\n';
    }
}

struct writer {
    dump_plan& plan;
    rng r;
    uint32_t line_index;
    uint32_t block = 0;
    uint32_t address;

    explicit writer(dump_plan& s) : plan(s), r(s.seed), line_index(static_cast<uint32_t>(s.offset / 8)) {
        address = (static_cast<uint32_t>(s.offset / 8) * 8) & 0xFFFF;
    }

    void field(std::string& out, uint32_t value, int digits) {
        if (plan.kind == shape::random) {
            put_random_field(r, out, value, digits);
        } else if (plan.kind == shape::mixed && r.chance(50)) {
            if (r.chance(50)) {
                out += "0x";
                put_hex(out, value, digits);
            } else {
                put_hex(out, value, 9);
            }
        } else if (plan.kind == shape::signed_fields && digits == 2) {
            // -YY is 0 - YY, whose low byte is the byte's.
            const bool minus = r.chance(50);
            out += minus ? '-' : '+';
            put_hex(out, minus ? (0x100 - value) & 0xFF : value, digits);
        } else {
            put_hex(out, value, digits);
        }
    }
    void gap(std::string& out) {
        if (plan.kind == shape::random)
            put_space(r, out);
        else
            out += ' ';
    }
    bool spoil(uint32_t percent) {
        return plan.kind == shape::faulty || (plan.kind == shape::random && r.chance(percent));
    }

    // A check byte or block sum: computed, spoiled now and then (every time
    // for the faulty shape), then the end of its line.
    void sum_field(std::string& out, uint32_t computed, uint32_t spoil_percent) {
        uint32_t value = computed & 0xFF;
        if (spoil(spoil_percent))
            value = (value + 1 + r.below(255)) & 0xFF;
        field(out, value, 2);
        if (plan.kind == shape::random)
            put_space(r, out);
        else
            put_line_end(plan, out);
    }

    void record(std::string& out) {
        // Skip the address FFFF, which would end the dump early.
        if ((address & 0xFFFF) == 0xFFFF)
            address += 8;
        uint32_t sum = ((address >> 8) & 0xFF) + (address & 0xFF);
        field(out, address, 4);
        for (int i = 0; i < 8; ++i) {
            uint32_t value = static_cast<uint32_t>(r.next() & 0xFF);
            // The closing field's value as a data byte: the same sums.
            if (plan.kind == shape::ffff_data && i == 0)
                value = 0xFFFF;
            sum += value;
            block += value;
            gap(out);
            field(out, value, value > 0xFF ? 4 : 2);
        }
        gap(out);
        sum_field(out, sum, 8);
        address += 8;
        if (++line_index == 32) {
            sum_field(out, block, 10);
            line_index = 0;
            block = 0;
        }
    }
};

// Damage as transmission and typing bring it: a cut, a byte changed, a byte
// lost, a byte added.
// Whether text holds a number of more than 16 significant digits, where
// "%X" and dumpcheck are free to differ.
bool has_overlong_number(const std::string& text) {
    size_t significant = 0;
    bool leading = true;
    for (char c : text) {
        bool digit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (!digit) {
            significant = 0;
            leading = true;
        } else if (!leading || c != '0') {
            leading = false;
            if (++significant > 16)
                return true;
        }
    }
    return false;
}

void damage(rng& r, std::string& out) {
    uint32_t kind = r.below(100);
    if (kind < 40 || out.empty())
        return;
    if (kind < 55) {
        out.resize(r.below(static_cast<uint32_t>(out.size())));
        return;
    }
    // Damage that joins two numbers into one too long to compare is undone.
    const std::string undamaged = out;
    static const char NOISE[] = "0123456789ABCDEFabcdefxX+- \t\r\n\v\fGgZz!'\"\x00\x7F\x80\xFF\xEF";
    int count = 1 + static_cast<int>(r.below(3));
    for (int i = 0; i < count && !out.empty(); ++i) {
        size_t at = r.below(static_cast<uint32_t>(out.size()));
        char noise = NOISE[r.below(sizeof NOISE - 1)];
        switch (r.below(3)) {
        case 0:
            out[at] = noise;
            break;
        case 1:
            out.erase(at, 1);
            break;
        default:
            out.insert(at, 1, noise);
        }
    }
    if (has_overlong_number(out))
        out = undamaged;
}

} // namespace

bool parse_shape(const std::string& name, shape& out) {
    static const struct {
        const char* name;
        shape kind;
    } NAMES[] = {{"clean", shape::clean},         {"faulty", shape::faulty},       {"one-line", shape::one_line},
                 {"crlf", shape::crlf},           {"mixed", shape::mixed},         {"random", shape::random},
                 {"ffff-data", shape::ffff_data}, {"signed", shape::signed_fields}};
    for (const auto& entry : NAMES) {
        if (name == entry.name) {
            out = entry.kind;
            return true;
        }
    }
    return false;
}

void generate(dump_plan& plan, std::string& out) {
    size_t first = out.size();
    if (plan.kind == shape::random) {
        rng pick(plan.seed ^ 0xABCDEF);
        // Mostly near the block boundaries, now and then anywhere in 32 bits.
        plan.offset = pick.chance(85) ? static_cast<int32_t>(pick.below(81 * 8)) - 40 * 8
                                      : static_cast<int32_t>(static_cast<uint32_t>(pick.next()));
    }
    writer w(plan);
    while (out.size() - first < plan.bytes)
        w.record(out);
    out += "FFFF\n";
    if (plan.kind == shape::random) {
        std::string dump = out.substr(first);
        damage(w.r, dump);
        out.resize(first);
        out += dump;
    }
}

void generate_to(dump_plan plan, std::FILE* out) {
    writer w(plan);
    std::string chunk;
    uint64_t written = 0;
    while (written < plan.bytes) {
        chunk.clear();
        while (chunk.size() < (1u << 20) && written + chunk.size() < plan.bytes)
            w.record(chunk);
        std::fwrite(chunk.data(), 1, chunk.size(), out);
        written += chunk.size();
    }
    std::fputs("FFFF\n", out);
}

} // namespace dumpgen
