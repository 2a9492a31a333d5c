// The typist's loop: listings with 1, 2, 3 or 5 slips of mixed kinds, a
// third of them with a wrong offset as well, are run through the slip
// analysis again and again; each time the first slip's candidates are held
// against the print, as a typist would, and the first one that the print
// confirms is applied. Prints, per slip count, how many listings came back
// to the print exactly, how often the first fix of a round was wrong (no
// candidate confirmed), and how many were left quiet but wrong; and clean
// listings in free layouts, which must give no finding. A benchmark: it
// measures, and with --check holds the figures to the floors given.
// Usage: slip_bench [LISTINGS_PER_COUNT] [SEED] [--check]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dump_generator.h"
#include "explain.h"
#include "in_memory.h"

using namespace dumpcheck;

namespace {

std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
    return text;
}

using line = std::vector<std::string>;

struct print {
    std::vector<line> lines; // records, block sums and FFFF, one a line
    std::vector<size_t> record_lines;
    std::vector<uint32_t> addresses;
    uint32_t offset = 0;
};

print make_print(dumpgen::rng& random, uint32_t records) {
    print p;
    p.offset = random.below(32) * 8;
    uint32_t address = ((random.below(0xF0) + 0x10) << 8) | p.offset;
    uint32_t index = p.offset / 8, block_sum = 0;
    for (uint32_t r = 0; r < records; ++r, address = (address + 8) & 0xFFFF) {
        line rec{hex(address, 4)};
        uint32_t sum = (address >> 8) + (address & 0xFF);
        for (int k = 0; k < 8; ++k) {
            uint32_t v = random.below(256);
            sum += v;
            block_sum += v;
            rec.push_back(hex(v, 2));
        }
        rec.push_back(hex(sum & 0xFF, 2));
        p.record_lines.push_back(p.lines.size());
        p.addresses.push_back(address);
        p.lines.push_back(rec);
        if (++index == 32) {
            p.lines.push_back({hex(block_sum & 0xFF, 2)});
            index = block_sum = 0;
        }
    }
    p.lines.push_back({"FFFF"});
    return p;
}

constexpr const char* DIGITS = "0123456789ABCDEF";
constexpr const char* CONFUSED[] = {"8B", "0D", "08", "6B", "17", "EF", "56", "38", "C0", "9B"};

std::string retype_digit(dumpgen::rng& random, std::string field) {
    size_t at = random.below(static_cast<uint32_t>(field.size()));
    char d = field[at], other = d;
    if (random.chance(50))
        for (const char* pair : CONFUSED)
            if (pair[0] == d || pair[1] == d) {
                other = pair[0] == d ? pair[1] : pair[0];
                break;
            }
    while (other == d)
        other = DIGITS[random.below(16)];
    field[at] = other;
    return field;
}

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
    joined_fields, // the blank between two fields left out
    split_field,   // a blank typed inside a byte
    extra_digit,   // a digit of a byte typed twice: A22 for A2
    digit_left_out,
    closing_field, // the closing field typed wrong, at the last record
    count
};

// One slip on the typed lines, at record r (its line li). False when the
// kind cannot go there.
bool apply_slip(dumpgen::rng& random, std::vector<line>& lines, size_t li, kind k) {
    line& rec = lines[li];
    if (rec.size() != 10)
        return false;
    const bool sum_after = li + 1 < lines.size() && lines[li + 1].size() == 1 && lines[li + 1][0] != "FFFF";
    switch (k) {
    case kind::data_digit: {
        size_t f = 1 + random.below(8);
        rec[f] = retype_digit(random, rec[f]);
        return true;
    }
    case kind::data_swap: {
        size_t f = 1 + random.below(8);
        if (rec[f][0] == rec[f][1])
            return false;
        std::swap(rec[f][0], rec[f][1]);
        return true;
    }
    case kind::check_byte:
        rec[9] = retype_digit(random, rec[9]);
        return true;
    case kind::address:
        rec[0] = retype_digit(random, rec[0]);
        return true;
    case kind::block_sum:
        if (!sum_after)
            return false;
        lines[li + 1][0] = retype_digit(random, lines[li + 1][0]);
        return true;
    case kind::skipped_field:
        rec.erase(rec.begin() + 1 + random.below(9));
        return true;
    case kind::doubled_field: {
        size_t f = 1 + random.below(9);
        rec.insert(rec.begin() + static_cast<long>(f), rec[f]);
        return true;
    }
    case kind::skipped_line:
        lines.erase(lines.begin() + static_cast<long>(li));
        return true;
    case kind::doubled_line:
        lines.insert(lines.begin() + static_cast<long>(li), rec);
        return true;
    case kind::swapped_lines:
        if (li + 1 >= lines.size() || lines[li + 1].size() != 10)
            return false;
        std::swap(lines[li], lines[li + 1]);
        return true;
    case kind::skipped_block_sum:
        if (!sum_after)
            return false;
        lines.erase(lines.begin() + static_cast<long>(li + 1));
        return true;
    case kind::joined_fields: {
        size_t f = random.below(9);
        rec[f] += rec[f + 1];
        rec.erase(rec.begin() + static_cast<long>(f + 1));
        return true;
    }
    case kind::split_field: {
        size_t f = 1 + random.below(9);
        const std::string byte = rec[f];
        rec[f] = byte.substr(0, 1);
        rec.insert(rec.begin() + static_cast<long>(f + 1), byte.substr(1));
        return true;
    }
    // Only where the low byte, all that the sums see, changes: not the
    // first digit of A2 typed twice, nor the 0 of 0A left out.
    case kind::extra_digit:
    case kind::digit_left_out: {
        size_t f = 1 + random.below(9);
        std::string typed = rec[f];
        const size_t at = random.below(2);
        if (k == kind::extra_digit)
            typed.insert(at, 1, typed[at]);
        else
            typed.erase(at, 1);
        if ((std::strtoul(typed.c_str(), nullptr, 16) & 0xFF) == std::strtoul(rec[f].c_str(), nullptr, 16))
            return false;
        rec[f] = typed;
        return true;
    }
    case kind::closing_field: {
        // Only from the last record, a block sum or not between.
        if (li + 3 < lines.size() || lines.back() != line{"FFFF"})
            return false;
        static constexpr const char* SHORT_OR_LONG[] = {"FFF", "FFFFF"};
        lines.back()[0] = random.chance(50) ? SHORT_OR_LONG[random.below(2)] : retype_digit(random, "FFFF");
        return true;
    }
    case kind::count:
        break;
    }
    return false;
}

std::string render(const std::vector<line>& lines, dumpgen::rng* layout) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        for (size_t f = 0; f < lines[i].size(); ++f) {
            if (f != 0)
                text += ' ';
            text += lines[i][f];
        }
        // Now and then two lines joined, or a record split, as typists do.
        bool join = layout != nullptr && i + 2 < lines.size() && layout->chance(2);
        text += join ? " " : "\n";
    }
    return text;
}

std::vector<std::string> fields_of(const std::string& text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::strchr(" \t\r\n\v\f", text[i]) != nullptr)
            ++i;
        size_t j = i;
        while (j < text.size() && std::strchr(" \t\r\n\v\f", text[j]) == nullptr)
            ++j;
        if (j > i)
            out.emplace_back(text, i, j - i);
        i = j;
    }
    return out;
}

// Insertions and deletions between two field lists (Myers), up to a bound.
int distance(const std::vector<std::string>& a, const std::vector<std::string>& b, int bound = 200) {
    const int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
    std::vector<int> v(2 * static_cast<size_t>(bound) + 3, 0);
    auto at = [&](int k) -> int& { return v[static_cast<size_t>(k + bound + 1)]; };
    for (int d = 0; d <= bound; ++d)
        for (int k = -d; k <= d; k += 2) {
            int x = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? at(k + 1) : at(k - 1) + 1;
            int y = x - k;
            while (x < n && y < m && a[static_cast<size_t>(x)] == b[static_cast<size_t>(y)])
                ++x, ++y;
            at(k) = x;
            if (x >= n && y >= m)
                return d;
        }
    return bound + 1;
}

// What a typist holding the print does with a candidate: its edits, the
// offset, or what the print shows where the candidate points.
bool try_candidate(const candidate& c, const print& p, std::string& text, uint32_t& offset) {
    if (c.sets_offset) {
        offset = c.offset;
        return true;
    }
    if (c.from_print) {
        std::string insert;
        auto it = std::find(p.addresses.begin(), p.addresses.end(), c.print_record);
        if (it == p.addresses.end())
            return false;
        size_t r = static_cast<size_t>(it - p.addresses.begin());
        if (c.print_records == 0) {
            size_t li = p.record_lines[r] + 1;
            if (li >= p.lines.size() || p.lines[li].size() != 1)
                return false;
            insert = p.lines[li][0] + "\n";
        } else {
            for (size_t k = 0; k < c.print_records && r + k < p.record_lines.size(); ++k) {
                const line& l = p.lines[p.record_lines[r + k]];
                for (size_t f = 0; f < l.size(); ++f) {
                    if (f != 0)
                        insert += ' ';
                    insert += l[f];
                }
                insert += "\n";
            }
        }
        text = test_support::apply_edits(text, {{c.at, c.at, insert}});
        return true;
    }
    if (c.edits.empty())
        return false;
    text = test_support::apply_edits(text, c.edits);
    return true;
}

struct tally {
    uint64_t listings = 0, back = 0, rounds = 0, wrong_first = 0, quiet_wrong = 0, stuck = 0;
};

// One listing through the loop. rounds: how many it may take. With
// offset_text empty no offset is typed, and the analysis takes it from the
// first address (offset is then the print's, for the tally).
void typist(const print& p, std::string text, uint32_t offset, std::string offset_text, int rounds, tally& t) {
    const std::vector<std::string> want = fields_of(render(p.lines, nullptr));
    bool quiet = false;
    int round = 0;
    for (; round < rounds; ++round) {
        const offset_choice choice = offset_text.empty() ? offset_choice{} : offset_choice{true, offset, offset_text};
        explanation e = explain_dump(text, choice);
        if (e.clean()) {
            quiet = true;
            break;
        }
        std::vector<const finding*> slips = e.of_kind(finding_kind::slip);
        if (slips.empty()) {
            ++t.stuck;
            break;
        }
        const int before = distance(fields_of(text), want) + (offset / 8 == p.offset / 8 ? 0 : 1);
        bool fixed = false;
        for (const candidate& c : slips.front()->candidates) {
            std::string next = text;
            uint32_t next_offset = offset;
            if (!try_candidate(c, p, next, next_offset))
                continue;
            const int after = distance(fields_of(next), want) +
                              (static_cast<int32_t>(next_offset) / 8 == static_cast<int32_t>(p.offset) / 8 ? 0 : 1);
            if (after < before) {
                text = next;
                if (next_offset != offset)
                    offset_text = hex(next_offset, 2);
                offset = next_offset;
                fixed = true;
                break;
            }
        }
        if (!fixed) {
            ++t.wrong_first;
            if (std::getenv("SLIP_BENCH_SHOW"))
                std::printf("WRONG FIRST FIX: %s\n%s\n", slips.front()->text.c_str(), text.c_str());
            break;
        }
    }
    ++t.listings;
    t.rounds += static_cast<uint64_t>(round);
    const bool right =
        fields_of(text) == want && static_cast<int32_t>(offset) / 8 == static_cast<int32_t>(p.offset) / 8;
    if (right && quiet)
        ++t.back;
    if (quiet && !right) {
        ++t.quiet_wrong;
        if (std::getenv("SLIP_BENCH_SHOW"))
            std::printf("QUIET BUT WRONG:\n%s\n", text.c_str());
    }
}

double percent(uint64_t part, uint64_t whole) {
    return whole == 0 ? 0.0 : 100.0 * double(part) / double(whole);
}

} // namespace

int main(int argc, char** argv) {
    uint32_t per_count = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 300;
    uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    const bool check = argc > 3 && std::strcmp(argv[3], "--check") == 0;
    dumpgen::rng random(seed);
    static constexpr int COUNTS[] = {1, 2, 3, 5};
    // The floors --check holds the figures to: back to the print, in %, and
    // the most wrong first fixes.
    static constexpr double FLOORS[] = {99, 97, 95, 90};
    constexpr double MOST_WRONG_FIRST = 3;
    // Every kind at every record, one slip at a time.
    constexpr double SWEEP_FLOOR = 99;
    bool ok = true;
    std::printf("| slips | listings | back to the print | rounds a slip | wrong first fixes | quiet but wrong "
                "| no slip named |\n|---:|---:|---:|---:|---:|---:|---:|\n");
    for (size_t c = 0; c < std::size(COUNTS); ++c) {
        const int slips = COUNTS[c];
        tally t;
        for (uint32_t n = 0; n < per_count; ++n) {
            print p = make_print(random, 40 + random.below(221));
            std::vector<line> typed = p.lines;
            // Slips from the last record up, so that each line index still
            // holds when it is applied; now and then two in one block.
            std::vector<size_t> records;
            while (records.size() < static_cast<size_t>(slips)) {
                size_t r = records.empty() || !random.chance(30)
                               ? random.below(static_cast<uint32_t>(p.record_lines.size() - 1))
                               : std::min(p.record_lines.size() - 2, records.back() + 2 + random.below(10));
                bool apart = true;
                for (size_t o : records)
                    apart = apart && (r + 2 < o || o + 2 < r);
                if (apart)
                    records.push_back(r);
            }
            std::sort(records.rbegin(), records.rend());
            for (size_t r : records)
                while (!apply_slip(random, typed, p.record_lines[r],
                                   static_cast<kind>(random.below(static_cast<uint32_t>(kind::count)))))
                    ;
            uint32_t offset = p.offset;
            std::string offset_text = hex(offset, 2);
            if (n % 3 == 0) {
                // A wrong offset too: the whole first address, another
                // record's place, or none.
                switch (random.below(3)) {
                case 0:
                    offset_text = p.lines[0][0];
                    break;
                case 1:
                    offset_text = hex((p.offset + 8 * (1 + random.below(31))) & 0xF8, 2);
                    break;
                default:
                    offset_text.assign(1, '0');
                }
                offset = static_cast<uint32_t>(std::strtoul(offset_text.c_str(), nullptr, 16));
                if (offset / 8 == p.offset / 8)
                    offset_text = hex(offset = (p.offset + 8) & 0xF8, 2);
            }
            typist(p, render(typed, random.chance(30) ? &random : nullptr), offset, offset_text, 3 * slips + 3, t);
        }
        const double back = percent(t.back, t.listings);
        std::printf("| %d | %llu | %.1f%% | %.2f | %llu (%.1f%%) | %llu | %llu |\n", slips,
                    static_cast<unsigned long long>(t.listings), back,
                    double(t.rounds) / double(t.listings * static_cast<uint64_t>(slips)),
                    static_cast<unsigned long long>(t.wrong_first), percent(t.wrong_first, t.listings),
                    static_cast<unsigned long long>(t.quiet_wrong), static_cast<unsigned long long>(t.stuck));
        if (check && (back < FLOORS[c] || percent(t.wrong_first, t.listings) > MOST_WRONG_FIRST || t.quiet_wrong != 0))
            ok = false;
    }

    // Every kind of slip at every record of a listing, one at a time: with
    // the offset typed right, one record past, and not typed.
    std::printf("\n| every kind at every record | listings | back to the print | wrong first fixes | quiet but wrong "
                "|\n|---|---:|---:|---:|---:|\n");
    static constexpr const char* SWEEPS[] = {"offset right", "offset one record past", "no offset typed"};
    for (int sweep = 0; sweep < 3; ++sweep) {
        tally t;
        const print p = make_print(random, 100);
        const uint32_t offset = sweep == 1 ? (p.offset + 8) & 0xF8 : p.offset;
        const std::string offset_text = sweep == 2 ? "" : hex(offset, 2);
        for (size_t r = 0; r < p.record_lines.size(); ++r)
            for (uint32_t k = 0; k < static_cast<uint32_t>(kind::count); ++k) {
                // A last record line left out leaves nothing behind.
                if (static_cast<kind>(k) == kind::skipped_line && r + 1 == p.record_lines.size())
                    continue;
                std::vector<line> typed = p.lines;
                if (apply_slip(random, typed, p.record_lines[r], static_cast<kind>(k)))
                    typist(p, render(typed, nullptr), offset, offset_text, 6, t);
            }
        const double back = percent(t.back, t.listings);
        std::printf("| %s | %llu | %.1f%% | %llu | %llu |\n", SWEEPS[sweep],
                    static_cast<unsigned long long>(t.listings), back, static_cast<unsigned long long>(t.wrong_first),
                    static_cast<unsigned long long>(t.quiet_wrong));
        if (check && (back < SWEEP_FLOOR || t.quiet_wrong != 0))
            ok = false;
    }

    // Clean listings, in layouts a typist may use: no finding at all.
    static constexpr const char* STYLES[] = {"one record a line", "one field a line", "several records a line",
                                             "lines joined at random"};
    std::printf("\n| clean listings | listings | false alarms |\n|---|---:|---:|\n");
    for (int style = 0; style < 4; ++style) {
        uint64_t alarms = 0;
        for (uint32_t n = 0; n < per_count / 2; ++n) {
            print p = make_print(random, 40 + random.below(221));
            std::string text = style == 3 ? render(p.lines, &random) : render(p.lines, nullptr);
            if (style == 1 || style == 2) {
                std::vector<std::string> f = fields_of(text);
                text.clear();
                for (size_t k = 0; k < f.size(); ++k)
                    text += f[k] + (style == 1 || k % 25 == 24 ? "\n" : " ");
            }
            explanation typed = explain_dump(text, {true, p.offset, hex(p.offset, 2)});
            explanation automatic = explain_dump(text, offset_choice{});
            alarms += !typed.clean() || !automatic.clean() || !typed.findings.empty();
        }
        std::printf("| %s | %u | %llu |\n", STYLES[style], per_count / 2, static_cast<unsigned long long>(alarms));
        if (check && alarms != 0)
            ok = false;
    }
    return ok ? 0 : 1;
}
