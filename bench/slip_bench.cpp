// How often dumpcheck-explain's analysis names a typist's slip: listings in
// the usual layout, each with one slip of a known kind at a known place, and
// clean listings in free layouts that must give no slip finding. Prints a
// table of how often the first slip finding names the slip's line, and its
// field where the kind has one. A benchmark, not a test: it measures.
// Usage: slip_bench [LISTINGS_PER_CASE] [SEED]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dump_generator.h"
#include "explain.h"

using namespace dumpcheck;

namespace {

enum class kind {
    data_digit,
    data_swap,
    check_byte,
    address,
    block_sum,
    skipped_field,
    doubled_field,
    skipped_line,
    doubled_line,
    swapped_lines,
    skipped_block_sum,
    wrong_offset,
    not_hex,
    ends_early,
    skipped_last_line, // nothing follows it: no analysis can see it
    count
};

struct kind_info {
    const char* name;
    bool has_field; // the finding's column is scored too
    bool counted;   // in the totals
};

constexpr kind_info KINDS[] = {
    {"data byte, one digit", false, true},
    {"data byte, two digits swapped", true, true},
    {"check byte", true, true},
    {"address", true, true},
    {"block sum", true, true},
    {"skipped field", true, true},
    {"doubled field", true, true},
    {"skipped record line", false, true},
    {"doubled record line", false, true},
    {"swapped record lines", false, true},
    {"skipped block-sum line", false, true},
    {"wrong offset", false, true},
    {"byte that is not hex", true, true},
    {"dump that ends early", false, true},
    {"skipped last record line", false, false},
};
static_assert(std::size(KINDS) == static_cast<size_t>(kind::count));

// Where in the listing the slip goes.
enum class place { first_record, first_block, middle_block, last_block, last_record, count };
constexpr const char* PLACES[] = {"first record", "first block", "middle block", "last partial block", "last record"};

std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
    return text;
}

// Digits that a reader of print takes one for the other.
constexpr const char* CONFUSED[] = {"8B", "0D", "08", "6B", "17", "EF", "56", "38", "C0", "9B"};

char digit_slip(dumpgen::rng& random, char digit) {
    constexpr char DIGITS[] = "0123456789ABCDEF";
    if (random.chance(50)) {
        for (int tries = 0; tries < 20; ++tries) {
            const char* pair = CONFUSED[random.below(std::size(CONFUSED))];
            if (pair[0] == digit)
                return pair[1];
            if (pair[1] == digit)
                return pair[0];
        }
    }
    char other;
    do
        other = DIGITS[random.below(16)];
    while (other == digit);
    return other;
}

struct line {
    std::vector<std::string> fields;
    bool record;
};

struct listing {
    std::vector<line> lines;
    uint32_t offset;
    std::vector<size_t> record_lines; // index in lines of each record
};

listing make_listing(dumpgen::rng& random, uint32_t records) {
    listing l;
    l.offset = random.below(32) * 8;
    uint32_t address = (random.below(0xF0) << 8) | l.offset;
    uint32_t index = l.offset / 8;
    uint32_t block_sum = 0;
    for (uint32_t r = 0; r < records; ++r, address += 8) {
        line record{{hex(address, 4)}, true};
        uint32_t sum = (address >> 8 & 0xFF) + (address & 0xFF);
        for (int k = 0; k < 8; ++k) {
            uint32_t value = random.below(256);
            sum += value;
            block_sum += value;
            record.fields.push_back(hex(value, 2));
        }
        record.fields.push_back(hex(sum & 0xFF, 2));
        l.record_lines.push_back(l.lines.size());
        l.lines.push_back(record);
        if (++index == 32) {
            l.lines.push_back({{hex(block_sum & 0xFF, 2)}, false});
            index = 0;
            block_sum = 0;
        }
    }
    l.lines.push_back({{"FFFF"}, false});
    return l;
}

struct slipped {
    std::string text;
    std::string offset;  // as typed
    uint64_t line;       // 1-based, where the fix goes
    uint64_t column;     // 0: any
    uint64_t other_line; // also right (the other of two swapped lines, say); 0: none
};

// The text, with each line's fields joined by one blank; the column of
// field f of line i.
std::string join(const listing& l) {
    std::string text;
    for (const line& ln : l.lines) {
        for (size_t f = 0; f < ln.fields.size(); ++f) {
            if (f != 0)
                text += ' ';
            text += ln.fields[f];
        }
        text += '\n';
    }
    return text;
}

uint64_t column_of(const line& ln, size_t f) {
    uint64_t column = 1;
    for (size_t i = 0; i < f; ++i)
        column += ln.fields[i].size() + 1;
    return column;
}

// The index of a record for the place.
size_t pick_record(dumpgen::rng& random, const listing& l, place p) {
    size_t n = l.record_lines.size();
    size_t first_block = 32 - l.offset / 8; // records in the first block
    size_t last_block_start = n - (n - std::min(first_block, n)) % 32;
    if ((n - std::min(first_block, n)) % 32 == 0)
        last_block_start = n; // no partial block
    switch (p) {
    case place::first_record:
        return 0;
    case place::first_block:
        return random.below(static_cast<uint32_t>(std::min(first_block, n)));
    case place::middle_block: {
        size_t blocks = (n - std::min(first_block, n)) / 32;
        if (blocks == 0)
            return random.below(static_cast<uint32_t>(n));
        return first_block + 32 * random.below(static_cast<uint32_t>(blocks)) + random.below(32);
    }
    case place::last_block:
        if (last_block_start >= n)
            return n - 1 - random.below(std::min<uint32_t>(static_cast<uint32_t>(n), 8));
        return last_block_start + random.below(static_cast<uint32_t>(n - last_block_start));
    case place::last_record:
    case place::count:
        break;
    }
    return n - 1;
}

bool make_slip(dumpgen::rng& random, listing l, kind k, place p, slipped& out) {
    size_t r = pick_record(random, l, p);
    size_t li = l.record_lines[r];
    line& ln = l.lines[li];
    out.offset = hex(l.offset, 2);
    out.line = li + 1;
    out.column = 0;
    out.other_line = 0;
    auto retype = [&](size_t f, bool swap) {
        std::string& field = ln.fields[f];
        size_t d = field.size() - 1 - random.below(2);
        if (swap) {
            if (field[field.size() - 1] == field[field.size() - 2])
                return false;
            std::swap(field[field.size() - 1], field[field.size() - 2]);
        } else {
            field[d] = digit_slip(random, field[d]);
        }
        out.column = column_of(ln, f);
        return true;
    };
    // The block-sum line after the record's block; 0 where none comes before
    // the end.
    auto block_sum_line = [&] {
        size_t s = li + 1;
        while (s < l.lines.size() && l.lines[s].record)
            ++s;
        return s + 1 >= l.lines.size() ? size_t{0} : s;
    };
    switch (k) {
    case kind::data_digit:
    case kind::data_swap:
        if (!retype(1 + random.below(8), k == kind::data_swap))
            return false;
        break;
    case kind::check_byte:
        if (!retype(9, random.chance(30)))
            return false;
        break;
    case kind::address: {
        std::string& a = ln.fields[0];
        size_t d = random.below(4);
        a[d] = digit_slip(random, a[d]);
        out.column = 1;
        break;
    }
    case kind::block_sum: {
        size_t s = block_sum_line();
        if (s == 0)
            return false;
        std::string& b = l.lines[s].fields[0];
        size_t d = random.below(2);
        b[d] = digit_slip(random, b[d]);
        out.line = s + 1;
        out.column = 1;
        break;
    }
    case kind::skipped_field: {
        size_t f = random.below(10);
        out.column = f == 9 ? column_of(ln, 9) - 1 : column_of(ln, f); // where it belongs
        ln.fields.erase(ln.fields.begin() + static_cast<std::ptrdiff_t>(f));
        if (f == 9)
            out.column = 0; // at the end of the line: any column there
        break;
    }
    case kind::doubled_field: {
        size_t f = random.below(10);
        ln.fields.insert(ln.fields.begin() + static_cast<std::ptrdiff_t>(f), ln.fields[f]);
        out.column = column_of(ln, f + 1);
        break;
    }
    case kind::skipped_line:
    case kind::skipped_last_line:
        if (k == kind::skipped_line && r + 1 == l.record_lines.size())
            r = r == 0 ? 0 : r - 1, li = l.record_lines[r];
        if (k == kind::skipped_last_line)
            r = l.record_lines.size() - 1, li = l.record_lines[r];
        if (l.record_lines.size() < 2)
            return false;
        l.lines.erase(l.lines.begin() + static_cast<std::ptrdiff_t>(li));
        out.line = li + 1;
        break;
    case kind::doubled_line:
        l.lines.insert(l.lines.begin() + static_cast<std::ptrdiff_t>(li), ln);
        out.line = li + 2;
        out.other_line = li + 1;
        break;
    case kind::swapped_lines:
        if (li + 1 >= l.lines.size() || !l.lines[li + 1].record) {
            if (li == 0 || !l.lines[li - 1].record)
                return false;
            --li;
        }
        std::swap(l.lines[li], l.lines[li + 1]);
        out.line = li + 1;
        out.other_line = li + 2;
        break;
    case kind::skipped_block_sum: {
        size_t s = block_sum_line();
        if (s == 0)
            return false;
        l.lines.erase(l.lines.begin() + static_cast<std::ptrdiff_t>(s));
        out.line = s + 1;
        break;
    }
    case kind::wrong_offset: {
        uint32_t choice = random.below(3);
        uint32_t first = static_cast<uint32_t>(std::strtoul(l.lines[0].fields[0].c_str(), nullptr, 16));
        if (choice == 0)
            out.offset = hex(first, 4); // the whole address
        else if (choice == 1)
            out.offset = hex(0, 1);
        else
            out.offset = hex((l.offset + 8 * (1 + random.below(31))) & 0xF8, 2);
        if ((first & 0xFF) / 8 == std::strtoul(out.offset.c_str(), nullptr, 16) / 8)
            return false;
        out.line = 1;
        break;
    }
    case kind::not_hex: {
        static constexpr const char* LOOK_ALIKE[] = {"0O", "1l", "5S", "0o", "1I"};
        for (int tries = 0; tries < 50; ++tries) {
            size_t f = random.below(10);
            std::string& field = ln.fields[f];
            size_t d = random.below(static_cast<uint32_t>(field.size()));
            for (const char* pair : LOOK_ALIKE) {
                if (field[d] == pair[0]) {
                    field[d] = pair[1];
                    out.column = column_of(ln, f) + d;
                    goto done;
                }
            }
        }
        return false;
    done:
        break;
    }
    case kind::ends_early: {
        size_t keep = li + 1;
        l.lines.resize(keep);
        out.line = keep + 1;
        break;
    }
    case kind::count:
        return false;
    }
    out.text = join(l);
    return true;
}

// Clean listings in other layouts: one field a line, several records a
// line, or white space of any kind and amount.
std::string free_layout(dumpgen::rng& random, const listing& l, int style) {
    std::string text;
    static constexpr const char* GAPS[] = {" ", "  ", "\t", "\n", "\r\n", " \n", "\n\n"};
    size_t n = 0;
    for (const line& ln : l.lines) {
        for (const std::string& f : ln.fields) {
            text += f;
            ++n;
            if (style == 0)
                text += '\n';
            else if (style == 1)
                text += n % 30 == 0 ? "\n" : " ";
            else
                text += GAPS[random.below(std::size(GAPS))];
        }
    }
    return text;
}

struct tally {
    uint64_t listings = 0, line_right = 0, field_right = 0, field_named = 0, missed = 0;
};

} // namespace

int main(int argc, char** argv) {
    uint32_t per_case = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 40;
    uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    dumpgen::rng random(seed);
    tally by_kind[static_cast<size_t>(kind::count)];
    tally by_place[static_cast<size_t>(place::count)];
    for (size_t k = 0; k < static_cast<size_t>(kind::count); ++k) {
        for (size_t p = 0; p < static_cast<size_t>(place::count); ++p) {
            for (uint32_t i = 0; i < per_case; ++i) {
                listing l = make_listing(random, 40 + random.below(261));
                slipped s;
                if (!make_slip(random, l, static_cast<kind>(k), static_cast<place>(p), s)) {
                    --i;
                    continue;
                }
                offset_choice offset{true, static_cast<uint32_t>(std::strtoul(s.offset.c_str(), nullptr, 16)),
                                     s.offset};
                explanation e = explain_dump(s.text, offset);
                tally& t = by_kind[k];
                ++t.listings;
                if (KINDS[k].counted)
                    ++by_place[p].listings;
                if (e.slips.empty()) {
                    ++t.missed;
                    if (std::getenv("SLIP_BENCH_SHOW"))
                        std::printf("MISSED %s at %s:\n%s\n", KINDS[k].name, PLACES[p], s.text.c_str());
                    continue;
                }
                const finding& first = e.slips[0];
                bool line_ok = first.at.line == s.line || (s.other_line != 0 && first.at.line == s.other_line) ||
                               (static_cast<kind>(k) == kind::ends_early && first.at.line + 1 >= s.line);
                bool field_ok = line_ok && (s.column == 0 || first.at.column == s.column);
                bool field_named = field_ok;
                for (const text_position& at : first.also)
                    field_named = field_named || (line_ok && at.column == s.column);
                t.line_right += line_ok;
                t.field_right += field_ok;
                t.field_named += field_named;
                if (KINDS[k].counted)
                    by_place[p].line_right += line_ok;
                if ((!line_ok || (KINDS[k].has_field && !field_ok)) && std::getenv("SLIP_BENCH_SHOW"))
                    std::printf("WRONG %s at %s: want %llu:%llu, got %llu:%llu %s\n%s\n", KINDS[k].name, PLACES[p],
                                static_cast<unsigned long long>(s.line), static_cast<unsigned long long>(s.column),
                                static_cast<unsigned long long>(first.at.line),
                                static_cast<unsigned long long>(first.at.column), first.text.c_str(), s.text.c_str());
            }
        }
    }

    std::printf("| slip | listings | line named | field named first | field among those named | no slip found "
                "|\n|---|---:|---:|---:|---:|---:|\n");
    tally total;
    auto percent = [](uint64_t part, uint64_t whole) {
        return whole == 0 ? 0.0 : 100.0 * double(part) / double(whole);
    };
    for (size_t k = 0; k < static_cast<size_t>(kind::count); ++k) {
        const tally& t = by_kind[k];
        if (KINDS[k].counted) {
            total.listings += t.listings;
            total.line_right += t.line_right;
            total.missed += t.missed;
        }
        char field[16] = "-", named[16] = "-";
        if (KINDS[k].has_field) {
            std::snprintf(field, sizeof field, "%.1f%%", percent(t.field_right, t.listings));
            std::snprintf(named, sizeof named, "%.1f%%", percent(t.field_named, t.listings));
        }
        std::printf("| %s%s | %llu | %.1f%% | %s | %s | %llu |\n", KINDS[k].name,
                    KINDS[k].counted ? "" : " (not counted)", static_cast<unsigned long long>(t.listings),
                    percent(t.line_right, t.listings), field, named, static_cast<unsigned long long>(t.missed));
    }
    std::printf("| **all counted slips** | %llu | %.1f%% | | | %llu |\n",
                static_cast<unsigned long long>(total.listings), percent(total.line_right, total.listings),
                static_cast<unsigned long long>(total.missed));
    std::printf("\n| place | listings | line named |\n|---|---:|---:|\n");
    for (size_t p = 0; p < static_cast<size_t>(place::count); ++p)
        std::printf("| %s | %llu | %.1f%% |\n", PLACES[p], static_cast<unsigned long long>(by_place[p].listings),
                    percent(by_place[p].line_right, by_place[p].listings));

    // Clean listings: no slip finding in any layout.
    static constexpr const char* STYLES[] = {"one field a line", "several records a line", "free white space",
                                             "one record a line"};
    std::printf("\n| clean listings | listings | false alarms |\n|---|---:|---:|\n");
    uint64_t alarms_total = 0;
    for (int style = 0; style < 4; ++style) {
        uint64_t alarms = 0, n = 0;
        for (uint32_t i = 0; i < per_case * 5; ++i, ++n) {
            listing l = make_listing(random, 40 + random.below(261));
            std::string text = style == 3 ? join(l) : free_layout(random, l, style);
            offset_choice offset{true, l.offset, hex(l.offset, 2)};
            explanation e = explain_dump(text, offset);
            explanation automatic = explain_dump(text, offset_choice{});
            bool alarm = !e.slips.empty() || !automatic.slips.empty() || !e.clean();
            alarms += alarm;
        }
        alarms_total += alarms;
        std::printf("| %s | %llu | %llu |\n", STYLES[style], static_cast<unsigned long long>(n),
                    static_cast<unsigned long long>(alarms));
    }
    return alarms_total == 0 ? 0 : 1;
}
