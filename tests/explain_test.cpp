// The slip analysis: each kind of slip named at the field or line to fix, in
// the usual layout and in free ones; no finding on a clean dump; and the
// mismatch events that the verifier's observers hear, with their places.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "explain.h"
#include "explain_fast.h"
#include "in_memory.h"
#include "laid_out_block.h"
#include "slip_cost.h"
#include "verify_loop.h"

using namespace dumpcheck;
using dumpcheck::test_support::hex;

namespace {

// A listing as a typist keeps it: one record a line, each block sum on a
// line of its own, the closing field last. Kept as fields, so that a test can
// spoil one, and joined with single spaces only at the end.
struct listing {
    uint32_t first_address = 0;
    std::vector<std::vector<std::string>> lines;

    // The line (0-based) of record r.
    size_t line_of(size_t r) const { return r + ((first_address & 0xFF) / 8 + r) / 32; }
    // The 1-based place of field k on line i, as typed now.
    text_position place(size_t line, size_t k) const {
        uint64_t column = 1;
        for (size_t j = 0; j < k; ++j)
            column += lines[line][j].size() + 1;
        return {line + 1, column};
    }
    std::string text() const {
        std::string out;
        for (const std::vector<std::string>& line : lines) {
            for (size_t k = 0; k < line.size(); ++k)
                out += (k == 0 ? "" : " ") + line[k];
            out += '\n';
        }
        return out;
    }
};

using listing_data = std::vector<std::array<uint32_t, 8>>;

listing_data random_data(size_t records, uint64_t seed) {
    uint64_t state = seed;
    listing_data data(records);
    for (std::array<uint32_t, 8>& bytes : data)
        for (uint32_t& b : bytes) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            b = static_cast<uint32_t>(state >> 56);
        }
    return data;
}

listing make_listing(uint32_t first_address, const listing_data& data) {
    listing l;
    l.first_address = first_address;
    uint32_t index = (first_address & 0xFF) / 8;
    uint32_t block_sum = 0;
    for (size_t r = 0; r < data.size(); ++r) {
        uint32_t address = (first_address + 8 * static_cast<uint32_t>(r)) & 0xFFFF;
        std::vector<std::string> line{hex(address, 4)};
        uint32_t sum = (address >> 8) + (address & 0xFF);
        for (uint32_t b : data[r]) {
            sum += b;
            block_sum += b;
            line.push_back(hex(b));
        }
        line.push_back(hex(sum & 0xFF));
        l.lines.push_back(line);
        if (++index == 32) {
            l.lines.push_back({hex(block_sum & 0xFF)});
            index = 0;
            block_sum = 0;
        }
    }
    l.lines.push_back({"FFFF"});
    return l;
}

offset_choice given(const std::string& text) {
    offset_choice offset;
    offset.given = true;
    offset.text = text;
    offset.value = static_cast<uint32_t>(std::stoul(text, nullptr, 16));
    return offset;
}

std::vector<finding> slips_of(const explanation& result) {
    std::vector<finding> out;
    for (const finding* f : result.of_kind(finding_kind::slip))
        out.push_back(*f);
    return out;
}

std::string all_slips(const explanation& result) {
    std::string out;
    for (const finding& slip : slips_of(result))
        out += std::to_string(slip.at.line) + ':' + std::to_string(slip.at.column) + ' ' + slip.text + '\n';
    return out;
}

std::string report_of(const explanation& result) {
    std::string out;
    for (const finding* m : result.of_kind(finding_kind::mismatch))
        out += m->report_line + '\n';
    return out;
}

// 80 records from 10E0: a first block of 4 records, two full blocks and a
// last block of 12, so that every kind of block is there. A few bytes are
// set so that the slips below have known amounts.
constexpr uint32_t FIRST = 0x10E0;

listing base_listing() {
    listing_data data = random_data(80, 7);
    data[40][2] = 0xD3;
    data[20][4] = 0x07;
    data[70][6] = 0x5A;
    return make_listing(FIRST, data);
}

struct slip_case {
    std::string name;
    std::function<void(listing&)> spoil;
    // Where the first slip finding must point, in the listing as spoiled:
    // a field, or the start of a line (column 1).
    std::function<text_position(const listing&)> place;
    std::vector<std::string> words; // all in the first finding
    std::string offset = "E0";
};

// Where record r's field k stands, or record r's line starts.
std::function<text_position(const listing&)> field_of(size_t r, size_t k) {
    return [r, k](const listing& l) { return l.place(l.line_of(r), k); };
}
std::function<text_position(const listing&)> line_start(size_t line) {
    return [line](const listing&) { return text_position{line + 1, 1}; };
}
// Line k's first byte in text (0-based k).
size_t byte_of_line(const std::string& text, size_t k) {
    size_t at = 0;
    for (size_t n = 0; n < k; ++n)
        at = text.find('\n', at) + 1;
    return at;
}
// Any column of record r's line, for a slip whose field cannot be known.
std::function<text_position(const listing&)> record_line(size_t r) {
    return [r](const listing& l) { return text_position{l.line_of(r) + 1, 0}; };
}
// Record r's line left out, or typed twice.
std::function<void(listing&)> skip_line(size_t r) {
    return [r](listing& l) { l.lines.erase(l.lines.begin() + static_cast<long>(l.line_of(r))); };
}
std::function<void(listing&)> double_line(size_t r) {
    return
        [r](listing& l) { l.lines.insert(l.lines.begin() + static_cast<long>(l.line_of(r)), l.lines[l.line_of(r)]); };
}
std::function<void(listing&)> retype(size_t r, size_t k, std::string typed) {
    return [r, k, typed](listing& l) { l.lines[l.line_of(r)][k] = typed; };
}
// The check bytes of count records from record r typed wrong.
std::function<void(listing&)> wrong_checks(size_t r, size_t count) {
    return [r, count](listing& l) {
        for (size_t k = r; k < r + count; ++k) {
            char& digit = l.lines[l.line_of(k)][9][1];
            digit = digit == '0' ? '1' : '0';
        }
    };
}

// Blanks typed or left out: fields k and k + 1 of record r run together,
// or field k typed with a blank after its first digit.
std::function<void(listing&)> run_together(size_t r, size_t k) {
    return [r, k](listing& l) {
        std::vector<std::string>& line = l.lines[l.line_of(r)];
        line[k] += line[k + 1];
        line.erase(line.begin() + static_cast<long>(k + 1));
    };
}
std::function<void(listing&)> blank_inside(size_t r, size_t k, size_t after = 1) {
    return [r, k, after](listing& l) {
        std::vector<std::string>& line = l.lines[l.line_of(r)];
        const std::string field = line[k];
        line[k] = field.substr(0, after);
        line.insert(line.begin() + static_cast<long>(k + 1), field.substr(after));
    };
}

std::vector<slip_case> usual_cases() {
    listing l = base_listing();
    const size_t sum_after_35 = l.line_of(35) + 1, sum_after_67 = l.line_of(67) + 1;
    return {
        {"swapped_digits",
         retype(40, 3, "3D"),
         field_of(40, 3),
         {"record 1220 does not check, and its block sum agrees that a data byte is wrong",
          "type D3 where 3D stands (data byte 3, two digits swapped)"}},
        // 07 typed as 08: which byte took the extra 1 is not known, but every
        // byte it may be is named.
        {"one_digit",
         retype(20, 5, "08"),
         record_line(20),
         {"record 1180", "type 07 where 08 stands (data byte 5, one digit)"}},
        // A field's length shows the slip, though other bytes take the
        // change with one digit: it is named first.
        {"a_digit_too_many",
         retype(20, 5, "077"),
         field_of(20, 5),
         {"record 1180", ": type 07 where 077 stands (data byte 5, one digit too many), type "}},
        {"a_digit_left_out",
         retype(40, 3, "D"),
         field_of(40, 3),
         {"record 1220", ": type D3 where D stands (data byte 3, a digit left out), type "}},
        // The closing field typed wrong is named so, not as a field too
        // many and the dump ending short.
        {"closing_field_short",
         [](listing& s) { s.lines.back()[0] = "FFF"; },
         line_start(l.lines.size() - 1),
         {"the closing field FFFF is typed wrong: type FFFF where FFF stands (the closing field, a digit left out)"}},
        {"closing_field_digit",
         [](listing& s) { s.lines.back()[0] = "FFEF"; },
         line_start(l.lines.size() - 1),
         {"the closing field FFFF is typed wrong: type FFFF where FFEF stands (the closing field, one digit)"}},
        // Two bytes off by 40 and 37: the one change that would make the
        // record check (89 off) changes both digits of any byte, so the
        // finding says that more than one may be wrong.
        {"two_bytes",
         [](listing& s) {
             std::vector<std::string>& line = s.lines[s.line_of(40)];
             line[1] = hex((std::stoul(line[1], nullptr, 16) + 0x40) & 0xFF);
             line[2] = hex((std::stoul(line[2], nullptr, 16) + 0x37) & 0xFF);
         },
         record_line(40),
         {"record 1220 does not check", "; none is a slip of one digit, so more than one byte may be wrong: check the "
                                        "whole record against the print"}},
        // A line typed three times: each copy is one too many.
        {"three_times",
         [](listing& s) {
             double_line(30)(s);
             double_line(30)(s);
         },
         line_start(l.line_of(30) + 1),
         {"record 11D0 is typed twice: remove this copy"}},
        {"check_byte",
         retype(10, 9, "00"),
         field_of(10, 9),
         {"record 1130: the check byte is wrong", "where 00 stands (the check byte"}},
        {"address",
         retype(50, 0, "1207"),
         field_of(50, 0),
         {"record 1270: the address is wrong", "type 1270 where 1207 stands (the address, two digits swapped)"}},
        {"block_sum",
         [=](listing& s) { s.lines[sum_after_35][0] = "00"; },
         line_start(sum_after_35),
         {"the block sum after record 11F8 is wrong: type", "where 00 stands"}},
        {"skipped_field",
         [](listing& s) { s.lines[s.line_of(60)].erase(s.lines[s.line_of(60)].begin() + 4); },
         field_of(60, 0),
         {"record 12C0 lacks a data byte", "as data byte 4"}},
        {"doubled_field",
         [](listing& s) {
             std::vector<std::string>& line = s.lines[s.line_of(30)];
             line.insert(line.begin() + 6, line[6]);
         },
         field_of(30, 7),
         {"record 11D0 has a field too many", "(typed twice)"}},
        {"joined_fields",
         run_together(40, 3),
         field_of(40, 3),
         {"record 1220 has two fields run together, or lacks a data byte", "type D3 ",
          "(data bytes 3 and 4, run together)"}},
        {"joined_address",
         run_together(50, 0),
         field_of(50, 0),
         {"record 1270: its address and first data byte are run together: type 1270 ",
          "(the address and data byte 1, run together)"}},
        {"blank_in_a_byte",
         blank_inside(20, 5),
         field_of(20, 5),
         {"record 1180 has a byte typed in two: type 07 where 0 7 stands (data byte 5, a blank inside it)"}},
        {"blank_in_the_address",
         blank_inside(50, 0, 2),
         field_of(50, 0),
         {"record 1270 has its address typed in two: type 1270 where 12 70 stands (the address, a blank inside it)"}},
        {"blank_in_the_check_byte",
         blank_inside(10, 9),
         field_of(10, 9),
         {"record 1130 has a byte typed in two: type ", "(the check byte, a blank inside it)"}},
        {"skipped_line", skip_line(45), field_of(45, 0), {"record 1248 is missing", "type record 1248 from the print"}},
        {"doubled_line", double_line(25), field_of(26, 0), {"record 11A8 is typed twice: remove this copy"}},
        {"swapped_lines",
         [](listing& s) { std::swap(s.lines[s.line_of(50)], s.lines[s.line_of(51)]); },
         field_of(50, 0),
         {"records 1278 and 1270 are swapped", "put record 1270 before record 1278"}},
        {"skipped_block_sum",
         [=](listing& s) { s.lines.erase(s.lines.begin() + static_cast<long>(sum_after_67)); },
         line_start(sum_after_67),
         {"the block sum after record 12F8 is missing: type"}},
        // The last block has no sum: the tool reports nothing for these.
        {"skipped_line_in_last_block", skip_line(75), field_of(75, 0), {"record 1338 is missing"}},
        {"doubled_line_in_last_block", double_line(78), field_of(79, 0), {"record 1350 is typed twice"}},
        // The closing field is then read as the record's check byte.
        // Not the dump ending early, the record its last two fields open.
        {"doubled_check_byte_in_the_last_record",
         [](listing& s) {
             std::vector<std::string>& line = s.lines[s.line_of(79)];
             line.push_back(line.back());
         },
         field_of(79, 10),
         {"record 1358 has a field too many", "(typed twice)"}},
        {"skipped_field_in_the_last_record",
         [](listing& s) { s.lines[s.line_of(79)].erase(s.lines[s.line_of(79)].begin() + 3); },
         field_of(79, 0),
         {"record 1358 lacks a field, and no block sum tells which", "as data byte 3"}},
        // More records of a block that do not check than slips explain.
        {"nine_faults_in_a_block",
         wrong_checks(40, 9),
         field_of(40, 0),
         {"9 records from 1220 to 1260 do not check: more in one block than typing slips explain"}},
        {"twelve_faults_in_a_block",
         wrong_checks(10, 12),
         field_of(10, 0),
         {"12 records from 1130 to 1188 do not check: more in one block than typing slips explain; check them "
          "against the print, as the report lines that follow name them"}},
        {"offset_typed_as_the_address",
         [](listing&) {},
         line_start(0),
         {"offset E0, not 10E0", "use offset E0"},
         "10E0"},
        {"offset_zero", [](listing&) {}, line_start(0), {"offset E0, not 0"}, "0"},
        {"look_alike_letter",
         retype(20, 5, "O7"),
         field_of(20, 5),
         {"'O' is no hexadecimal digit: type 0 where O stands"}},
        {"ends_early",
         [](listing& s) { s.lines.resize(s.lines.size() - 5); },
         [](const listing& s) {
             return text_position{s.lines.size() + 1, 1};
         },
         {"the dump ends before its closing field FFFF"}},
    };
}

void expect_first_slip(const explanation& result, text_position want, const std::vector<std::string>& words) {
    const std::vector<finding> slips = slips_of(result);
    ASSERT_FALSE(slips.empty()) << report_of(result);
    const finding& first = slips.front();
    EXPECT_EQ(first.at.line, want.line) << all_slips(result);
    if (want.column != 0) {
        EXPECT_EQ(first.at.column, want.column) << all_slips(result);
    }
    for (const std::string& w : words)
        EXPECT_NE(first.text.find(w), std::string::npos) << "no \"" << w << "\" in: " << first.text;
    EXPECT_FALSE(result.clean());
}

// The cost of a byte typed wrong, worked out in a few steps, is the general
// rule's for two digits, for every byte typed (and some wider) and every
// byte meant.
TEST(slip_costs, a_byte_retyped_costs_what_the_general_rule_says) {
    namespace costs = search::costs;
    for (uint32_t typed = 0; typed < 0x1010; ++typed)
        for (uint32_t wanted = 0; wanted < 0x100; ++wanted)
            ASSERT_EQ(costs::retyped(typed, wanted + 0x300), costs::cost_of(costs::shape_of(typed, wanted, 2)))
                << hex(typed, 2) << " for " << hex(wanted, 2);
}

TEST(explain, each_slip_is_named_where_to_fix_it) {
    for (const slip_case& c : usual_cases()) {
        SCOPED_TRACE(c.name);
        listing l = base_listing();
        c.spoil(l);
        explanation result = explain_dump(l.text(), given(c.offset));
        expect_first_slip(result, c.place(l), c.words);
    }
}

// A field left out at the very end of a listing whose last block is whole:
// the closing field then stands where the block sum would, and the slip is
// still the one named, alone.
TEST(explain, a_field_left_out_of_the_last_record_of_a_whole_last_block_is_named) {
    const listing whole = make_listing(FIRST, random_data(36, 7)); // 4 records, then 32
    const size_t last = 35;
    const std::vector<slip_case> cases = {
        {"data byte",
         [=](listing& l) { l.lines[l.line_of(last)].erase(l.lines[l.line_of(last)].begin() + 3); },
         field_of(last, 0),
         {"record 11F8 lacks a data byte"}},
        {"check byte",
         [=](listing& l) { l.lines[l.line_of(last)].pop_back(); },
         field_of(last, 8),
         {"the check byte of record 11F8 is missing"}},
        {"block sum",
         [=](listing& l) { l.lines.erase(l.lines.begin() + static_cast<long>(l.line_of(last) + 1)); },
         line_start(whole.line_of(last) + 1),
         {"the block sum after record 11F8 is missing"}},
    };
    for (const slip_case& c : cases) {
        SCOPED_TRACE(c.name);
        listing l = whole;
        c.spoil(l);
        const explanation result = explain_dump(l.text(), given("E0"));
        expect_first_slip(result, c.place(l), c.words);
        EXPECT_EQ(slips_of(result).size(), 1u) << all_slips(result);
    }
}

// With no offset typed it is taken from the first address, which a record
// line typed twice or left out among the first few records hides as well as
// a first address typed wrong: the records after such a line imply another
// first address. Each is named as with the offset typed, and the offset is
// the first record's.
TEST(explain, a_slip_among_the_first_records_is_named_with_no_offset_typed) {
    std::vector<slip_case> cases;
    for (size_t r = 0; r < 4; ++r) {
        const std::string record = "record " + hex(FIRST + 8 * static_cast<uint32_t>(r), 4);
        cases.push_back(
            {"typed twice " + std::to_string(r), double_line(r), line_start(r + 1), {record + " is typed twice"}});
        if (r > 0)
            cases.push_back({"left out " + std::to_string(r), skip_line(r), record_line(r), {record + " is missing"}});
    }
    for (const char* typed : {"10E8", "10D8", "1060"})
        cases.push_back({std::string("first address ") + typed,
                         retype(0, 0, typed),
                         field_of(0, 0),
                         {"record 10E0: the address is wrong", std::string("where ") + typed + " stands"}});
    cases.push_back({"first two swapped",
                     [](listing& l) { std::swap(l.lines[0], l.lines[1]); },
                     line_start(0),
                     {"records 10E8 and 10E0 are swapped"}});
    for (const slip_case& c : cases) {
        SCOPED_TRACE(c.name);
        listing l = base_listing();
        c.spoil(l);
        const explanation result = explain_dump(l.text(), offset_choice{});
        expect_first_slip(result, c.place(l), c.words);
        ASSERT_FALSE(result.findings.empty());
        EXPECT_EQ(result.findings.back().text, "offset E0, from the first address 10E0");
    }
}

// The listing's fields in order, n to a line, and where each one lands.
struct reflowed {
    std::string text;
    std::vector<text_position> places;
};
reflowed reflow(const listing& l, size_t per_line) {
    reflowed out;
    uint64_t line = 1, column = 1;
    size_t on_line = 0;
    for (const std::vector<std::string>& fields : l.lines)
        for (const std::string& f : fields) {
            if (on_line == per_line) {
                out.text += '\n';
                ++line;
                column = 1;
                on_line = 0;
            } else if (on_line > 0) {
                out.text += ' ';
                ++column;
            }
            out.places.push_back({line, column});
            out.text += f;
            column += f.size();
            ++on_line;
        }
    out.text += '\n';
    return out;
}
// The ordinal of the field at a place in the usual layout.
size_t ordinal(const listing& l, text_position at) {
    const size_t line = static_cast<size_t>(at.line - 1);
    size_t n = 0;
    for (size_t i = 0; i < line; ++i)
        n += l.lines[i].size();
    for (size_t k = 0; k < l.lines[line].size() && l.place(line, k).column < at.column; ++k)
        ++n;
    return n;
}

// Several records to a line, or one field to a line: the same slips are found
// from the sums and addresses alone, with no word of lines.
TEST(explain, free_layouts_get_findings_without_layout_words) {
    const std::vector<std::string> kinds = {"swapped_digits", "check_byte",   "address",       "skipped_field",
                                            "doubled_field",  "skipped_line", "swapped_lines", "skipped_block_sum"};
    for (const slip_case& c : usual_cases()) {
        if (std::find(kinds.begin(), kinds.end(), c.name) == kinds.end())
            continue;
        for (size_t per_line : {size_t{1}, size_t{3}, size_t{25}}) {
            SCOPED_TRACE(c.name + ", " + std::to_string(per_line) + " fields a line");
            listing l = base_listing();
            c.spoil(l);
            reflowed free = reflow(l, per_line);
            explanation result = explain_dump(free.text, given(c.offset));
            const std::vector<finding> slips = slips_of(result);
            ASSERT_FALSE(slips.empty());
            for (const finding& slip : slips)
                EXPECT_EQ(slip.text.find("line"), std::string::npos) << slip.text;
            // A skipped field's place is known only to the record.
            if (c.name == "skipped_field")
                continue;
            text_position want = free.places[ordinal(l, c.place(l))];
            EXPECT_EQ(slips.front().at.line, want.line) << all_slips(result);
            EXPECT_EQ(slips.front().at.column, want.column) << all_slips(result);
        }
    }
}

TEST(explain, clean_listings_give_no_finding_in_any_layout) {
    for (uint32_t first : {0x10E0u, 0x0000u, 0xFF00u, 0x00F8u})
        for (size_t per_line : {size_t{1}, size_t{7}, size_t{10}, size_t{100}}) {
            SCOPED_TRACE(hex(first, 4) + ", " + std::to_string(per_line) + " fields a line");
            listing l = make_listing(first, random_data(70, first + per_line));
            std::string text = per_line == 10 ? l.text() : reflow(l, per_line).text;
            for (const offset_choice& offset : {offset_choice{}, given(hex(first & 0xFF))}) {
                explanation result = explain_dump(text, offset);
                EXPECT_TRUE(result.clean()) << all_slips(result);
                EXPECT_TRUE(slips_of(result).empty());
                EXPECT_TRUE(result.of_kind(finding_kind::mismatch).empty());
            }
        }
}

// Two records of one block, each with its own slip: each is named on its
// own line, and neither the block sum nor one byte is blamed for both.
TEST(explain, two_slips_in_one_block_are_named_apart) {
    listing l = base_listing();
    retype(40, 3, "3D")(l);
    retype(41, 2, "00")(l); // typed for 85: no one digit or pair gives it
    explanation result = explain_dump(l.text(), given("E0"));
    const std::vector<finding> slips = slips_of(result);
    ASSERT_EQ(slips.size(), 2u) << all_slips(result);
    EXPECT_EQ(slips[0].at.line, l.line_of(40) + 1);
    EXPECT_NE(slips[0].text.find("type D3 where 3D stands"), std::string::npos);
    EXPECT_EQ(slips[1].at.line, l.line_of(41) + 1);
    EXPECT_NE(slips[1].text.find("type 85 where 00 stands (data byte 2)"), std::string::npos) << slips[1].text;
    // Each record's report line follows from its own slip; the block's
    // from the nearer one before it.
    std::vector<int32_t> causes;
    for (const finding* m : result.of_kind(finding_kind::mismatch))
        causes.push_back(m->cause);
    EXPECT_EQ(causes, (std::vector<int32_t>{0, 1, 1}));
}

// A skipped field throws every later field out of step: all the report lines
// after it follow from that one slip, and none before it.
TEST(explain, the_fallout_of_a_slip_is_laid_at_its_door) {
    listing l = base_listing();
    l.lines[l.line_of(36)].erase(l.lines[l.line_of(36)].begin() + 3);
    explanation result = explain_dump(l.text(), given("E0"));
    ASSERT_EQ(slips_of(result).size(), 1u) << all_slips(result);
    const std::vector<const finding*> mismatches = result.of_kind(finding_kind::mismatch);
    ASSERT_GT(mismatches.size(), 3u);
    for (const finding* m : mismatches)
        EXPECT_EQ(m->cause, 0) << m->text;

    l = base_listing();
    l.lines.resize(l.lines.size() - 3);
    result = explain_dump(l.text(), given("E0"));
    ASSERT_EQ(slips_of(result).size(), 1u);
    EXPECT_TRUE(slips_of(result)[0].ends_early);
    EXPECT_EQ(result.of_kind(finding_kind::stop).size(), 1u);
}

// Hears what the verifier's loop tells observers, with the places the reader
// gives at each call.
struct place_observer {
    std::vector<std::string> heard;
    template <class Reader> void field_read(Reader&, uint32_t) {}
    template <class Reader> void record_started(Reader& reader, uint32_t address) {
        note("record " + hex(address, 4), reader.field_position());
    }
    template <class Reader> void sum_checked(Reader&, field_role, uint32_t, uint32_t, uint32_t) {}
    template <class Reader>
    void sum_mismatch(Reader& reader, field_role role, uint32_t address, uint32_t sum, uint32_t field) {
        note(std::string(role == field_role::check ? "check " : "block ") + hex(address, 4) + " " + hex(sum & 0xFF) +
                 " " + hex(field),
             reader.field_position());
    }
    void note(const std::string& what, text_position at) {
        heard.push_back(what + " at " + std::to_string(at.line) + ":" + std::to_string(at.column));
    }
};

// Every third check byte and every block sum spoiled, over enough text for
// many of the tokenizer's batches: each event carries its own field's place,
// on both of the reader's paths, and the explanation's events are the
// report's lines in order. Two stretches of signed data bytes, which the
// tokenizer cannot cut, hand the dump to the scalar loop and back several
// times on the way.
TEST(explain, mismatch_events_carry_their_places_on_both_paths) {
    listing l = make_listing(0x0040, random_data(700, 3));
    for (size_t i = 0; i < l.lines.size(); ++i)
        if (l.lines[i].size() == 10 && ((i >= 70 && i < 280) || (i >= 390 && i < 620)))
            for (size_t k = 1; k <= 8; ++k)
                l.lines[i][k] = "+" + l.lines[i][k];
    std::vector<std::string> want;
    for (size_t i = 0, r = 0; i + 1 < l.lines.size(); ++i) {
        std::vector<std::string>& line = l.lines[i];
        auto at = [&](size_t k) { return std::to_string(i + 1) + ":" + std::to_string(l.place(i, k).column); };
        if (line.size() == 1) {
            std::string typed = hex((std::stoul(line[0], nullptr, 16) + 1) & 0xFF);
            want.push_back("block " + l.lines[i - 1][0] + " " + line[0] + " " + typed + " at " + at(0));
            line[0] = typed;
            continue;
        }
        want.push_back("record " + line[0] + " at " + at(0));
        if (r++ % 3 == 0) {
            std::string typed = hex((std::stoul(line[9], nullptr, 16) + 0x11) & 0xFF);
            want.push_back("check " + line[0] + " " + line[9] + " " + typed + " at " + at(9));
            line[9] = typed;
        }
    }
    const std::string text = l.text();
    for (reader_path path : test_support::READER_PATHS) {
        SCOPED_TRACE(test_support::path_name(path));
        memory_source source(text.data(), text.size());
        field_reader reader(source, path);
        string_sink sink;
        report_writer out(sink);
        place_observer observer;
        dump_outcome outcome = verify_dump_observed(reader, 0x40 / 8, out, observer);
        EXPECT_EQ(outcome.status, field_status::ok);
        EXPECT_EQ(observer.heard, want);
    }

    explain_options options;
    options.record_places = true;
    for (reader_path path : test_support::READER_PATHS) {
        options.path = path;
        explanation result = explain_dump(text, given("40"), options);
        EXPECT_EQ(report_of(result), test_support::run_in_memory(text, 0x40 / 8).report);
        const std::vector<const finding*> mismatches = result.of_kind(finding_kind::mismatch);
        ASSERT_GT(mismatches.size(), 2u);
        // The page marks a faulty record's whole line: its address's place too.
        EXPECT_EQ(mismatches[0]->record_at.line, 1u);
        EXPECT_EQ(mismatches[0]->record_at.column, 1u);
    }
}

struct gathered final : finding_sink {
    std::vector<finding> found;
    void add(const finding& f) override { found.push_back(f); }
};

// One pass over a pipe finds what two passes over a file find; a clean dump
// is settled by the fast run alone, with the offset it took as a note.
TEST(explain, one_pass_finds_what_two_find) {
    listing l = base_listing();
    const std::string clean = l.text();
    retype(40, 3, "3D")(l);
    skip_line(60)(l);
    const std::string faulty = l.text();
    for (const std::string* dump : {&clean, &faulty}) {
        const std::string& text = *dump;
        explanation twice = explain_dump(text, offset_choice{});
        gathered once;
        memory_source source(text.data(), text.size(), 100);
        explain_summary summary = explain_stream(source, nullptr, offset_choice{}, {}, once);
        EXPECT_EQ(summary.clean, dump == &clean);
        EXPECT_EQ(twice.clean(), dump == &clean);
        ASSERT_EQ(once.found.size(), twice.findings.size());
        for (size_t k = 0; k < once.found.size(); ++k)
            EXPECT_EQ(once.found[k].text, twice.findings[k].text);
        EXPECT_EQ(twice.findings.back().text, "offset E0, from the first address 10E0");
    }
}

// The offset comes from the first address however much white space stands
// before it (more than a first look at the dump's head holds, and more
// than a buffer), on a file and on a pipe; a byte-order mark after it is no
// mark, as in the tool, which stops there.
TEST(explain, the_first_address_is_found_past_any_white_space) {
    listing l = base_listing();
    const std::string clean = l.text();
    retype(40, 3, "3D")(l);
    const std::string faulty = l.text();
    for (const std::string& before : {std::string(3000, '\n'), std::string(2000, ' ') + "\n", std::string(300000, '\n'),
                                      std::string(1500, ' ') + "\r\n\t"}) {
        const uint64_t lines = static_cast<uint64_t>(std::count(before.begin(), before.end(), '\n'));
        SCOPED_TRACE(std::to_string(before.size()) + " bytes, " + std::to_string(lines) + " lines");
        for (const std::string* dump : {&clean, &faulty}) {
            const std::string text = before + *dump;
            gathered once;
            memory_source source(text.data(), text.size(), 100);
            explain_stream(source, nullptr, offset_choice{}, {}, once);
            const explanation twice = explain_dump(text, offset_choice{});
            for (const std::vector<finding>* found :
                 std::array<const std::vector<finding>*, 2>{&once.found, &twice.findings}) {
                ASSERT_FALSE(found->empty());
                EXPECT_EQ(found->back().text, "offset E0, from the first address 10E0");
                EXPECT_EQ(found->size(), dump == &clean ? 1u : 4u)
                    << found->front().text; // slip, two report lines, note
                if (dump == &faulty) {
                    EXPECT_EQ(found->front().at.line, lines + l.line_of(40) + 1);
                }
            }
        }
    }
    const explanation marked = explain_dump("\n\xEF\xBB\xBF" + clean, offset_choice{});
    EXPECT_FALSE(marked.clean());
    EXPECT_EQ(marked.of_kind(finding_kind::stop).size(), 1u);
}

// A dump that checks clean with its first address's offset, the offset
// typed otherwise: the tool's fast runs settle it, and their findings and
// summary are those of the whole analysis (a one-pass stream, which has no
// second reading and so always analyses), field for field, in every layout,
// with and without record places. Dumps that the fast runs must hand on
// (a field after the closing one, a data byte of value FFFF, a slip) are
// in the table too.
TEST(explain, a_wrong_offset_alone_is_found_by_the_fast_runs_as_by_the_whole_analysis) {
    const std::string clean = base_listing().text();
    std::string one_line = clean, one_field = clean;
    std::replace(one_line.begin(), one_line.end(), '\n', ' ');
    std::replace(one_field.begin(), one_field.end(), ' ', '\n');
    // A data byte typed FFFF, its record still checking: the check byte
    // gains what the byte's low 8 bits gain.
    listing with_ffff = base_listing();
    const auto number = [](const std::string& field) { return static_cast<uint32_t>(std::stoul(field, nullptr, 16)); };
    const uint32_t gain = 0xFF - number(with_ffff.lines[3][4]);
    with_ffff.lines[3][4] = "FFFF";
    with_ffff.lines[3][9] = hex((number(with_ffff.lines[3][9]) + gain) & 0xFF);
    listing slipped = base_listing();
    retype(30, 2, "4C")(slipped);
    const std::vector<std::pair<std::string, std::string>> dumps = {
        {"clean", clean},
        {"one line", one_line},
        {"one field a line", one_field},
        {"a field after the closing one", clean + "00\n"},
        {"a data byte FFFF", with_ffff.text()},
        {"a slip besides", slipped.text()},
        {"three records", "10E0 01 02 03 04 05 06 07 08 14\n10E8 00 00 00 00 00 00 00 00 F8\n"
                          "10F0 00 00 00 00 00 00 00 00 00\nFFFF\n"},
    };
    for (const auto& [name, text] : dumps) {
        for (const char* typed : {"E8", "0", "F0", "-8", "100"}) {
            for (bool places : {false, true}) {
                const std::string what = name + ", offset " + typed + (places ? ", record places" : "");
                explain_options options;
                options.record_places = places;
                const explanation fast = explain_dump(text, given(typed), options);
                gathered whole;
                memory_source source(text.data(), text.size());
                const explain_summary summary = explain_stream(source, nullptr, given(typed), options, whole);
                EXPECT_EQ(fast.summary.clean, summary.clean) << what;
                EXPECT_EQ(fast.summary.records, summary.records) << what;
                EXPECT_EQ(fast.summary.blocks, summary.blocks) << what;
                EXPECT_EQ(fast.summary.slips, summary.slips) << what;
                EXPECT_EQ(fast.summary.mismatches, summary.mismatches) << what;
                EXPECT_EQ(fast.summary.outcome.status, summary.outcome.status) << what;
                EXPECT_EQ(fast.summary.offset, summary.offset) << what;
                ASSERT_EQ(fast.findings.size(), whole.found.size()) << what;
                for (size_t k = 0; k < whole.found.size(); ++k) {
                    const finding &a = fast.findings[k], &b = whole.found[k];
                    EXPECT_EQ(a.rule, b.rule) << what << ", finding " << k;
                    EXPECT_EQ(a.text, b.text) << what << ", finding " << k;
                    EXPECT_EQ(a.at.line, b.at.line) << what << ", finding " << k;
                    EXPECT_EQ(a.at.column, b.at.column) << what << ", finding " << k;
                    EXPECT_EQ(a.record_at.line, b.record_at.line) << what << ", finding " << k;
                    EXPECT_EQ(a.record_at.column, b.record_at.column) << what << ", finding " << k;
                    EXPECT_EQ(a.cause, b.cause) << what << ", finding " << k;
                    EXPECT_EQ(a.report_line, b.report_line) << what << ", finding " << k;
                    ASSERT_EQ(a.candidates.size(), b.candidates.size()) << what << ", finding " << k;
                    for (size_t c = 0; c < a.candidates.size(); ++c) {
                        EXPECT_EQ(a.candidates[c].words, b.candidates[c].words) << what;
                        EXPECT_EQ(a.candidates[c].sets_offset, b.candidates[c].sets_offset) << what;
                        EXPECT_EQ(a.candidates[c].offset, b.candidates[c].offset) << what;
                    }
                }
            }
        }
    }
}

// Following the first slip's fixes, as a typist holding the print does,
// brings a listing with a wrong offset and two slips back to the print,
// and the analysis is not quiet before then.
TEST(explain, following_the_fixes_brings_the_print_back) {
    const listing print = base_listing();
    listing typed = print;
    retype(2, 3, "7F")(typed);
    double_line(50)(typed);
    std::string text = typed.text();
    offset_choice offset = given("E8");
    const std::string want = print.text();
    for (int round = 0; round < 6; ++round) {
        explanation result = explain_dump(text, offset);
        if (result.clean())
            break;
        const std::vector<finding> slips = slips_of(result);
        ASSERT_FALSE(slips.empty()) << report_of(result);
        bool applied = false;
        for (const candidate& c : slips.front().candidates) {
            if (c.sets_offset) {
                offset = given(hex(c.offset));
                applied = true;
                break;
            }
            std::string next = test_support::apply_edits(text, c.edits);
            // The print confirms the fix where the text then matches it
            // further than before.
            if (test_support::common_prefix(next, want) > test_support::common_prefix(text, want)) {
                text = next;
                applied = true;
                break;
            }
        }
        ASSERT_TRUE(applied) << "no candidate the print confirms: " << slips.front().text;
    }
    EXPECT_EQ(text, want);
    EXPECT_EQ(offset.value, 0xE0u);
    EXPECT_TRUE(explain_dump(text, offset).clean());
}

// A blank typed inside a byte, or left out between two fields, is mended
// by the first fix alone, wherever the byte stands.
TEST(explain, a_blank_typed_or_left_out_is_mended_by_its_first_fix) {
    const listing print = base_listing();
    // With a byte 00, whose "0 0" is the byte split, not a 0 typed twice:
    // a print holds no one-digit byte.
    listing_data data = random_data(80, 7);
    data[15][3] = 0x00;
    const listing zeros = make_listing(FIRST, data);
    // From 0000, where "00 08" is the address 0008 typed in two, not a 00
    // before the address 08, and "00 00" is 0000, not a 00 after it.
    const listing low = make_listing(0x0000, random_data(40, 3));
    const struct {
        const char* name;
        const listing& print;
        std::function<void(listing&)> spoil;
        const char* offset = "E0";
    } cases[] = {
        {"data bytes 1 and 2 joined", print, run_together(33, 1)},
        {"data bytes 7 and 8 joined", print, run_together(60, 7)},
        {"data byte 8 and the check byte joined", print, run_together(64, 8)},
        {"address and data byte 1 joined", print, run_together(5, 0)},
        {"data byte 1 split", print, blank_inside(12, 1)},
        {"data byte 8 split", print, blank_inside(44, 8)},
        {"check byte split", print, blank_inside(71, 9)},
        {"00 split", zeros, blank_inside(15, 4)},
        {"joined in the last record", print, run_together(79, 2)},
        {"address split", print, blank_inside(5, 0, 2)},
        {"address split after 00", low, blank_inside(1, 0, 2), "0"},
        {"address 0000 split", low, blank_inside(0, 0, 2), "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        listing typed = c.print;
        c.spoil(typed);
        const explanation result = explain_dump(typed.text(), given(c.offset));
        const std::vector<finding> slips = slips_of(result);
        ASSERT_EQ(slips.size(), 1u) << all_slips(result);
        ASSERT_FALSE(slips[0].candidates.empty());
        EXPECT_EQ(test_support::apply_edits(typed.text(), slips[0].candidates[0].edits), c.print.text())
            << slips[0].text;
    }
}

// A fix that only the print gives: records from `record` on typed before
// the first line.
void expect_from_print(const candidate& c, const std::string& words, uint32_t record, uint32_t records) {
    EXPECT_EQ(c.words, words);
    EXPECT_TRUE(c.from_print);
    EXPECT_EQ(c.print_record, record);
    EXPECT_EQ(c.print_records, records);
    EXPECT_EQ(c.at.line, 1u);
}

// An offset typed a record or three before the first address's: the
// offset, or the print's first lines left out, the offset kept. Each is
// offered, the offset first, and each brings the print back.
TEST(explain, an_offset_short_of_the_first_address_may_be_lines_left_out) {
    const listing print = base_listing();
    listing typed = print;
    skip_line(0)(typed);
    skip_line(0)(typed);
    const explanation result = explain_dump(typed.text(), given("E0"));
    const std::vector<finding> slips = slips_of(result);
    ASSERT_FALSE(slips.empty());
    EXPECT_EQ(slips[0].rule, "slip.offset");
    ASSERT_EQ(slips[0].candidates.size(), 2u) << slips[0].text;
    EXPECT_TRUE(slips[0].candidates[0].sets_offset);
    EXPECT_EQ(slips[0].candidates[0].offset, 0xF0u);
    expect_from_print(slips[0].candidates[1],
                      "keep offset E0 and type records 10E0 to 10E8 from the print before the first line", 0x10E0, 2);
    // The lines typed back, the offset kept: clean.
    EXPECT_TRUE(explain_dump(print.text(), given("E0")).clean());
    // Four records short, or an offset past the first address's: the
    // offset, or (since the first block's block sum disagrees with the
    // first address's offset) the one record before the first line.
    for (const char* offset : {"C8", "F8"}) {
        const std::vector<finding> others = slips_of(explain_dump(typed.text(), given(offset)));
        ASSERT_FALSE(others.empty());
        EXPECT_EQ(others[0].rule, "slip.offset");
        ASSERT_EQ(others[0].candidates.size(), 2u) << others[0].text;
        expect_from_print(others[0].candidates[1], "type record 10E8 from the print before the first line", 0x10E8, 1);
    }
    // The print whole, or with a data byte of its first block retyped (the
    // slip after the offset is not the block sum): the offset alone.
    listing byte_retyped = print;
    retype(1, 3, "00")(byte_retyped);
    const listing* const whole_or_retyped[] = {&print, &byte_retyped};
    for (const listing* l : whole_or_retyped) {
        const std::vector<finding> alone = slips_of(explain_dump(l->text(), given("F8")));
        ASSERT_FALSE(alone.empty());
        EXPECT_EQ(alone[0].rule, "slip.offset");
        EXPECT_EQ(alone[0].candidates.size(), 1u) << alone[0].text;
    }
}

// The first record left out, the offset typed for the line that is now
// first: only the first block's block sum disagrees, and besides it the
// record before the first line is offered, from the print. Not for a later
// block sum, nor for a first block that begins at its first place.
TEST(explain, a_first_block_sum_that_disagrees_may_be_a_first_line_left_out) {
    const listing print = base_listing();
    listing typed = print;
    skip_line(0)(typed);
    const std::vector<finding> slips = slips_of(explain_dump(typed.text(), given("E8")));
    ASSERT_EQ(slips.size(), 1u);
    EXPECT_EQ(slips[0].rule, "slip.block-sum");
    ASSERT_EQ(slips[0].candidates.size(), 2u) << slips[0].text;
    EXPECT_FALSE(slips[0].candidates[0].edits.empty());
    const candidate& line = slips[0].candidates[1];
    expect_from_print(line, "type record 10E0 from the print before the first line", 0x10E0, 1);
    EXPECT_EQ(slips[0].text.substr(slips[0].text.size() - line.words.size() - 5), ", or " + line.words);
    // A block sum typed wrong in the second block, and in a first block of
    // 32 records: the block sum alone.
    auto block_sum_retyped = [](listing l, size_t last_record) {
        std::string& sum = l.lines[l.line_of(last_record) + 1][0];
        sum = sum == "00" ? "01" : "00";
        return l;
    };
    const listing whole_first = make_listing(0x1000, random_data(40, 3));
    for (const auto& [text, offset] : {std::pair{block_sum_retyped(print, 35).text(), "E0"},
                                       std::pair{block_sum_retyped(whole_first, 31).text(), "00"}}) {
        const std::vector<finding> others = slips_of(explain_dump(text, given(offset)));
        ASSERT_EQ(others.size(), 1u) << offset;
        EXPECT_EQ(others[0].rule, "slip.block-sum");
        EXPECT_EQ(others[0].candidates.size(), 1u) << others[0].text;
    }
}

// A line break is layout: two correct records on one line are never
// removable, and the slip beside them is still named.
TEST(explain, a_missing_line_break_is_no_slip) {
    listing l = base_listing();
    retype(2, 3, "7F")(l);
    const size_t last = l.line_of(79);
    l.lines[last - 1].insert(l.lines[last - 1].end(), l.lines[last].begin(), l.lines[last].end());
    l.lines.erase(l.lines.begin() + static_cast<long>(last));
    explanation result = explain_dump(l.text(), given("E0"));
    const std::vector<finding> slips = slips_of(result);
    ASSERT_EQ(slips.size(), 1u) << all_slips(result);
    EXPECT_NE(slips[0].text.find("record 10F0 does not check"), std::string::npos) << slips[0].text;
    // With an offset that disagrees, the offset is named, and nothing else.
    result = explain_dump(l.text(), given("100"));
    ASSERT_FALSE(slips_of(result).empty());
    EXPECT_EQ(slips_of(result)[0].rule, "slip.offset");
    for (const finding& f : slips_of(result))
        EXPECT_EQ(f.text.find("typed twice"), std::string::npos) << f.text;
}

// Whatever else the dump holds, a broken one is never quiet: a record left
// out of the last block, which no sum covers, and addresses that jump.
TEST(explain, a_broken_dump_is_never_quiet) {
    listing l = base_listing();
    skip_line(76)(l);
    EXPECT_FALSE(explain_dump(l.text(), given("E0")).clean());
    // Two runs of records that each check, the second at another address:
    // the tool finds nothing, for no block sum follows the jump.
    l = make_listing(FIRST, random_data(40, 3));
    listing after = make_listing(0x5000, random_data(20, 4));
    l.lines.pop_back();
    l.lines.insert(l.lines.end(), after.lines.begin(), after.lines.end());
    EXPECT_EQ(test_support::run_in_memory(l.text(), 0xE0 / 8).report, "");
    explanation result = explain_dump(l.text(), given("E0"));
    EXPECT_FALSE(result.clean());
    EXPECT_NE(all_slips(result).find("addresses break here"), std::string::npos) << all_slips(result);
}

// No cap on the fields looked at: a slip in the last block of a long
// listing (about 1.3 MB) is named, and as the likeliest.
TEST(explain, a_slip_at_the_end_of_a_long_dump_is_named) {
    listing l = make_listing(0x0000, random_data(40000, 9));
    std::string& field = l.lines[l.line_of(39990)][4];
    field = hex(static_cast<uint32_t>(std::stoul(field, nullptr, 16) ^ 0x10));
    explanation result = explain_dump(l.text(), given("0"));
    const std::vector<finding> slips = slips_of(result);
    ASSERT_EQ(slips.size(), 1u) << all_slips(result);
    EXPECT_EQ(slips[0].at.line, l.line_of(39990) + 1);
}

// Past FFFF a listing may type its addresses in five digits: a record is
// named by its address as typed, as the report names it.
TEST(explain, a_record_is_named_by_its_address_as_typed) {
    listing l = make_listing(0x0000, random_data(40, 5));
    for (size_t r = 0; r < 40; ++r) {
        std::string& address = l.lines[l.line_of(r)][0];
        address = "1" + address;
    }
    retype(5, 3, "7F")(l);
    const std::vector<finding> slips = slips_of(explain_dump(l.text(), given("0")));
    ASSERT_FALSE(slips.empty());
    EXPECT_EQ(slips[0].text.rfind("record 10028 does not check", 0), 0u) << slips[0].text;
}

// The offset as typed is echoed with its control characters escaped, so
// that no finding can start a line of its own.
TEST(explain, echoed_text_cannot_forge_a_line) {
    offset_choice offset = given("10E0");
    offset.text = "10E0\nfile.c:1:1: error: x";
    explanation result = explain_dump(base_listing().text(), offset);
    ASSERT_FALSE(result.findings.empty());
    for (const finding& f : result.findings)
        EXPECT_EQ(f.text.find('\n'), std::string::npos) << f.text;
    EXPECT_NE(result.findings[0].text.find("10E0\\nfile.c"), std::string::npos) << result.findings[0].text;
}

// Everything a finding says, for comparing two analyses' findings whole.
std::string everything(const finding& f) {
    auto place = [](const text_position& at) { return std::to_string(at.line) + ':' + std::to_string(at.column); };
    std::string out = std::to_string(static_cast<int>(f.kind)) + ' ' + f.rule + ' ' + place(f.at) + ' ' + f.text +
                      " [" + f.report_line + "] " + place(f.record_at) + " cause " + std::to_string(f.cause) +
                      (f.ends_early ? " ends early" : "");
    for (const candidate& c : f.candidates) {
        out += "\n  " + c.words + ' ' + place(c.at) + (c.sets_offset ? " offset " + hex(c.offset) : "") +
               (c.from_print ? " print " + std::to_string(c.print_record) + '+' + std::to_string(c.print_records) : "");
        for (const text_edit& e : c.edits)
            out += " {" + place(e.from) + '-' + place(e.to) + ' ' + e.text + '}';
    }
    for (const text_position& at : f.also)
        out += " also " + place(at);
    return out;
}

std::string everything(const explain_summary& s) {
    return std::to_string(static_cast<int>(s.outcome.status)) + ' ' + position_text(s.outcome.where) + ' ' +
           describe_outcome(s.outcome, "d", "") + " offset " + hex(s.offset) + (s.offset_from_address ? " taken" : "") +
           " first " + (s.has_first_address ? hex(s.first_address, 4) : "none") + " records " +
           std::to_string(s.records) + " blocks " + std::to_string(s.blocks) + " slips " + std::to_string(s.slips) +
           " mismatches " + std::to_string(s.mismatches) + (s.clean ? " clean" : "");
}

// Two runs over one dump give the same summary and the same findings, in
// order (ASSERT_NO_FATAL_FAILURE() around it stops the test at the first
// finding that differs).
void expect_same_explanation(const explanation& want, const explanation& got, const std::string& what) {
    EXPECT_EQ(everything(want.summary), everything(got.summary)) << what;
    ASSERT_EQ(want.findings.size(), got.findings.size()) << what;
    for (size_t k = 0; k < got.findings.size(); ++k)
        ASSERT_EQ(everything(want.findings[k]), everything(got.findings[k])) << what << ", finding " << k;
}

// What the sink holds and the summary after a run that went on from a place
// kept are the whole analysis' of the text.
void expect_whole_analysis(const std::string& text, const offset_choice& offset, const explain_options& options,
                           const explain_summary& summary, const test_support::findings_apart& kept,
                           const std::string& what) {
    const explanation whole = explain_dump(text, offset, options);
    EXPECT_EQ(everything(summary), everything(whole.summary)) << what;
    std::vector<finding> others, mismatches;
    for (const finding& f : whole.findings)
        (f.kind == finding_kind::mismatch ? mismatches : others).push_back(f);
    ASSERT_EQ(kept.others.size(), others.size()) << what;
    ASSERT_EQ(kept.mismatches.size(), mismatches.size()) << what;
    for (size_t k = 0; k < others.size(); ++k)
        ASSERT_EQ(everything(kept.others[k]), everything(others[k])) << what << ", finding " << k;
    for (size_t k = 0; k < mismatches.size(); ++k)
        ASSERT_EQ(everything(kept.mismatches[k]), everything(mismatches[k])) << what << ", mismatch " << k;
}

// A long dump with slips far apart is analysed with leaps over the blocks
// between them that the fast run found clean, to a place that it kept a
// block or more before the next fault, and with blocks of many faults
// read without the search, and finds what the one-pass analysis, which
// reads every field, finds, finding for finding, with the same summary:
// slips in the block just after a place's block, where a record typed
// twice or left out is told by the records before it, and in the block
// before (no leap to that place then), an address break, an end cut short,
// blocks of eight and nine faults and slips among and after them, in other
// layouts, with the offset typed or taken, on every path.
TEST(explain, a_long_dump_analysed_with_leaps_finds_what_one_pass_finds) {
    // Places are kept every 64 blocks; the first block holds 4 records,
    // block b (from 1) records 4 + 32 (b - 1) on.
    const listing clean = make_listing(FIRST, random_data(6600, 11));
    auto first_of_block = [](size_t b) { return 4 + 32 * (b - 1); };
    const size_t early = first_of_block(3) + 5;  // then a leap to 128
    const size_t fault = first_of_block(129);    // after it, a leap to 192
    const size_t last = first_of_block(200) + 2; // after that
    auto swap_lines = [](size_t r) {
        return [r](listing& l) { std::swap(l.lines[l.line_of(r)], l.lines[l.line_of(r + 1)]); };
    };
    auto cut_after = [](size_t r) { return [r](listing& l) { l.lines.resize(l.line_of(r) + 1); }; };
    // Check bytes of `count` records of each of `blocks` blocks from
    // record r on, typed wrong: a block of more than 8 is one finding.
    auto faults = [](size_t r, size_t blocks, size_t count) {
        return [r, blocks, count](listing& l) {
            for (size_t b = 0; b < blocks; ++b)
                for (size_t k = 0; k < count; ++k) {
                    std::string& check = l.lines[l.line_of(r + 32 * b + k)][9];
                    check = hex(static_cast<uint32_t>(std::stoul(check, nullptr, 16) ^ 0x21));
                }
        };
    };
    auto both = [](std::function<void(listing&)> a, std::function<void(listing&)> b) {
        return [a, b](listing& l) {
            b(l);
            a(l);
        };
    };
    auto skip_field = [](size_t r, size_t k) {
        return
            [r, k](listing& l) { l.lines[l.line_of(r)].erase(l.lines[l.line_of(r)].begin() + static_cast<long>(k)); };
    };
    struct late_case {
        const char* name;
        std::function<void(listing&)> spoil;
    };
    const std::vector<late_case> cases = {
        {"a data byte retyped", retype(fault + 3, 4, "00")},
        {"the block's first record typed twice", double_line(fault)},
        {"the block's first record left out", skip_line(fault)},
        {"records swapped", swap_lines(fault)},
        {"a field left out", skip_field(fault + 1, 2)},
        {"an address break", retype(fault + 5, 0, "0000")},
        {"a slip in the block before", retype(fault - 1, 2, "00")},
        {"a slip just after the place", retype(fault - 32, 2, "00")},
        {"the record just after the place typed twice", double_line(fault - 32)},
        {"the record just after the place left out", skip_line(fault - 32)},
        {"its address run into its first byte", run_together(fault - 32, 0)},
        {"cut short", cut_after(fault + 7)},
        {"blocks of many faults", faults(fault, 5, 32)},
        {"blocks of nine faults, a record typed twice after them",
         both(faults(fault, 4, 9), double_line(fault + 4 * 32))},
        {"blocks of eight faults", faults(fault, 3, 8)},
        {"many faults, a record left out among them", both(faults(fault, 4, 20), skip_line(fault + 70))},
    };
    for (const late_case& c : cases) {
        listing l = clean;
        retype(last, 6, "00")(l);
        c.spoil(l);
        retype(early, 2, "00")(l);
        std::string lines = l.text(), one_line = lines, crlf;
        std::replace(one_line.begin(), one_line.end(), '\n', ' ');
        for (char ch : lines)
            crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        for (const std::string* text : {&lines, &one_line, &crlf})
            for (const char* typed : {"", "E0"})
                for (reader_path path : test_support::READER_PATHS) {
                    const offset_choice offset = *typed != 0 ? given(typed) : offset_choice{};
                    explain_options options;
                    options.path = path;
                    options.record_places = text == &lines;
                    const explanation two = explain_dump(*text, offset, options);
                    gathered one;
                    memory_source source(text->data(), text->size(), 4096);
                    const explain_summary summary = explain_stream(source, nullptr, offset, options, one);
                    const std::string what = std::string(c.name) +
                                             (text == &one_line ? ", one line"
                                              : text == &crlf   ? ", CR LF"
                                                                : "") +
                                             ", offset " + typed + ", path " + reader_path_name(path);
                    EXPECT_FALSE(two.clean()) << what;
                    EXPECT_EQ(everything(two.summary), everything(summary)) << what;
                    ASSERT_EQ(two.findings.size(), one.found.size()) << what;
                    for (size_t k = 0; k < one.found.size(); ++k)
                        ASSERT_EQ(everything(two.findings[k]), everything(one.found[k])) << what << ", finding " << k;
                }
    }
}

// A listing's text with its fields and lines parted as given.
std::string joined(const listing& with, const std::string& between, const std::string& line_end) {
    std::string out;
    for (const std::vector<std::string>& line : with.lines) {
        for (size_t k = 0; k < line.size(); ++k)
            out += (k == 0 ? "" : between) + line[k];
        out += line_end;
    }
    return out;
}

// A long dump that checks clean with its first address's offset, the
// offset typed otherwise: on the AVX-512 path the typed offset's run takes
// blocks laid out alike whole, and finds what reading every field (the
// scalar path) finds, finding for finding and place for place, with the
// same summary. In several layouts; where a record is laid out otherwise
// or the addresses gain a digit, which the run hands back to the field by
// field reading and takes up again after; where the dump ends just after a
// block sum; with and without record places.
TEST(explain, the_typed_offsets_run_takes_blocks_whole_as_read_field_by_field) {
    const listing l = make_listing(FIRST, random_data(1000, 23));
    std::string two_lines;
    for (const std::vector<std::string>& line : l.lines)
        for (size_t k = 0; k < line.size(); ++k)
            two_lines += (k == 0 ? "" : k == 5 ? "\n" : " ") + line[k] + (k + 1 == line.size() ? "\n" : "");
    listing blank = l, wider = l, blanks = l;
    blank.lines[blank.line_of(500)][3] += " ";
    // Three blocks apart: the run tries again at the second block after
    // the first, and stops again in that block.
    blanks.lines[blanks.line_of(500)][3] += " ";
    blanks.lines[blanks.line_of(596)][3] += " ";
    for (size_t r = 500; r < 1000; ++r)
        wider.lines[wider.line_of(r)][0] = "1" + wider.lines[wider.line_of(r)][0];
    const listing whole_blocks = make_listing(FIRST, random_data(4 + 31 * BLOCK_RECORDS, 29));
    // With the least of the 31 whole blocks that the run takes whole: all
    // but those laid out otherwise, the one before each, where the run
    // stopped at its last record's end, and a few after, where it was let go
    // on field by field before it tried again.
    struct typed_case {
        std::string name, text;
        uint64_t least;
    };
    const std::vector<typed_case> dumps = {
        {"lines", joined(l, " ", "\n"), 31},
        {"CR LF", joined(l, " ", "\r\n"), 31},
        {"one line", joined(l, " ", " "), 31},
        {"tabs", joined(l, "\t", "\n"), 31},
        {"a record over two lines", two_lines, 31},
        {"a record laid out otherwise", joined(blank, " ", "\n"), 29},
        {"two records laid out otherwise", joined(blanks, " ", "\n"), 27},
        {"addresses of five digits from record 500", joined(wider, " ", "\n"), 29},
        {"whole blocks to the end", joined(whole_blocks, " ", "\n"), 31},
    };
    const bool whole = laid_out_reader_for(reader_path::avx512) != nullptr;
    for (const auto& [name, text, least] : dumps)
        // A typed block sum that falls on a block's first field, with -828.
        for (const char* typed : {"100", "E8", "0", "-8", "-828"})
            for (bool places : {false, true}) {
                const std::string what = name + ", offset " + typed + (places ? ", record places" : "");
                explain_options options;
                options.record_places = places;
                options.path = reader_path::scalar;
                const explanation field_by_field = explain_dump(text, given(typed), options);
                options.path = reader_path::avx512;
                const explanation taken = explain_dump(text, given(typed), options);
                ASSERT_FALSE(field_by_field.clean()) << what;
                EXPECT_GT(field_by_field.summary.mismatches, 30u) << what;
                EXPECT_EQ(field_by_field.summary.blocks_by_layout, 0u) << what;
                // The check build's small buffers hold too few blocks to
                // read ahead, or to read back to a block's start.
                if (whole && field_reader::BUFFER_SIZE >= 64 * 1024) {
                    EXPECT_GE(taken.summary.blocks_by_layout, least) << what;
                } else if (whole) {
                    EXPECT_GT(taken.summary.blocks_by_layout, 0u) << what;
                }
                ASSERT_NO_FATAL_FAILURE(expect_same_explanation(field_by_field, taken, what));
            }
}

// Blocks of many faults whose records are all laid out alike are taken
// whole on the AVX-512 path, and give what reading them field by field (the
// scalar path) gives, finding for finding, with the same summary: in every
// layout that is alike (CR LF, one line, tabs, two blanks, lower case,
// addresses of 6 and 10 digits, a record over two lines), and where a block
// is not alike (two layouts mixed, a field of three digits, a sign) or
// holds an address of the closing field's value, which is read field by
// field.
TEST(explain, blocks_of_many_faults_laid_out_alike_are_taken_whole_as_read_field_by_field) {
    listing l = make_listing(FIRST, random_data(1200, 17));
    for (size_t r = 100; r < 900; ++r) {
        std::string& check = l.lines[l.line_of(r)][9];
        check = hex(static_cast<uint32_t>(std::stoul(check, nullptr, 16) ^ 0x21));
    }
    retype(400, 3, "00")(l); // and a byte retyped among them
    auto longer_addresses = [&](const std::string& high) {
        listing wide = l;
        for (std::vector<std::string>& line : wide.lines)
            if (line.size() == RECORD_FIELDS)
                line[0] = high + line[0];
        return joined(wide, " ", "\n");
    };
    auto changed_at = [&](size_t r, size_t k, const std::string& text, const std::string& next = "") {
        listing other = l;
        std::vector<std::string>& line = other.lines[other.line_of(r)];
        line[k] = text;
        if (!next.empty())
            line[k + 1] = next;
        return joined(other, " ", "\n");
    };
    const std::vector<std::string>& at_600 = l.lines[l.line_of(600)];
    std::string lower = joined(l, " ", "\n"), two_lines, mixed;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return static_cast<char>(std::tolower(c)); });
    for (size_t i = 0; i < l.lines.size(); ++i)
        for (size_t k = 0; k < l.lines[i].size(); ++k) {
            const bool last = k + 1 == l.lines[i].size();
            two_lines += (k == 0 ? "" : k == 5 ? "\n" : " ") + l.lines[i][k] + (last ? "\n" : "");
            mixed += (k == 0 ? "" : i % 7 == 3 ? "  " : " ") + l.lines[i][k] + (last ? "\n" : "");
        }
    struct layout_case {
        const char* name;
        std::string text;
        bool alike;
    };
    std::vector<layout_case> cases = {
        {"lines", joined(l, " ", "\n"), true},
        {"CR LF", joined(l, " ", "\r\n"), true},
        {"one line", joined(l, " ", " "), true},
        {"tabs", joined(l, "\t", "\n"), true},
        {"two blanks", joined(l, "  ", "\n"), true},
        {"lower case", lower, true},
        {"addresses of 6 digits", longer_addresses("12"), true},
        {"addresses of 10 digits", longer_addresses("9ABCDE"), true},
        {"a record over two lines", two_lines, true},
        {"two layouts mixed", mixed, false},
        {"a field of three digits", changed_at(600, 2, "0" + at_600[2]), true},
        {"a sign", changed_at(600, 2, "+" + at_600[2]), true},
        // The record as long as the others, a blank where they have a digit.
        {"an address of the closing field's value", changed_at(600, 0, "FFFF"), true},
    };
    // One record as long as the others but laid out otherwise: a blank
    // moved, a digit left blank, a line feed for a blank; in a record that
    // the AVX-512 reader takes first of two, and second.
    for (size_t r : {size_t{600}, size_t{601}}) {
        const std::vector<std::string>& at = l.lines[l.line_of(r)];
        listing fed = l;
        fed.lines[fed.line_of(r)][4] += "\n" + fed.lines[fed.line_of(r)][5];
        fed.lines[fed.line_of(r)].erase(fed.lines[fed.line_of(r)].begin() + 5);
        cases.push_back({"a blank moved", changed_at(r, 2, at[2].substr(0, 1), at[2].substr(1) + at[3]), true});
        cases.push_back({"a digit left blank", changed_at(r, 2, at[2].substr(0, 1) + " "), true});
        cases.push_back({"a line feed for a blank", joined(fed, " ", "\n"), true});
    }
    for (const layout_case& c : cases)
        for (const char* typed : {"", "E0"})
            for (bool places : {false, true}) {
                const offset_choice offset = *typed != 0 ? given(typed) : offset_choice{};
                explain_options options;
                options.record_places = places;
                options.path = reader_path::scalar;
                const explanation field_by_field = explain_dump(c.text, offset, options);
                options.path = reader_path::avx512;
                const explanation whole = explain_dump(c.text, offset, options);
                const std::string what = std::string(c.name) + ", offset " + typed + (places ? ", places" : "");
                EXPECT_EQ(field_by_field.summary.blocks_by_layout, 0u) << what;
                if (laid_out_reader_for(reader_path::avx512) != nullptr) {
                    if (c.alike)
                        EXPECT_GT(whole.summary.blocks_by_layout, 0u) << what;
                    else
                        EXPECT_EQ(whole.summary.blocks_by_layout, 0u) << what;
                }
                EXPECT_FALSE(whole.clean()) << what;
                ASSERT_NO_FATAL_FAILURE(expect_same_explanation(field_by_field, whole, what));
            }
    // The dump changed between the readings: an address of the closing
    // field's value in a block that the fast run found of many faults.
    const std::string before = joined(l, " ", "\n"), after = changed_at(600, 0, "FFFF");
    std::vector<std::string> results;
    for (reader_path path : {reader_path::scalar, reader_path::avx512}) {
        explain_options options;
        options.path = path;
        memory_source first(before.data(), before.size()), second(after.data(), after.size());
        gathered found;
        const explain_summary summary = explain_stream(first, &second, offset_choice{}, options, found);
        std::string all = everything(summary);
        for (const finding& f : found.found)
            all += '\n' + everything(f);
        results.push_back(all);
    }
    EXPECT_EQ(results[0], results[1]);
}

// Record r's check byte typed wrong.
void wrong_check(listing& l, size_t r) {
    std::string& check = l.lines[l.line_of(r)][9];
    check = hex(static_cast<uint32_t>(std::stoul(check, nullptr, 16) ^ 0x21));
}

// 9000 records, 3000 to 4199 (blocks 94 to 132) with their check bytes
// wrong, and a byte retyped in record 7000.
listing stretch_listing() {
    listing l = make_listing(FIRST, random_data(9000, 23));
    for (size_t r = 3000; r < 4200; ++r)
        wrong_check(l, r);
    retype(7000, 2, "00")(l);
    return l;
}

// Where the fast run stops at a stretch of many faults, the analysis reads
// on through it alone, each block taken whole only where the one after it
// is of many faults too, every address following on: the stretch then ends
// where the fast run that reads it through ends it, finding for finding as
// the scalar path gives them, with as many blocks taken whole as the
// stretch holds but for its last. Blocks 4 to 28 (records 100 to 899) of
// many faults, but for what each case changes.
TEST(explain, a_stretch_read_on_by_the_analysis_ends_where_the_fast_run_ends_it) {
    const listing base = make_listing(FIRST, random_data(1200, 29));
    // Block 10 holds records 292 to 323.
    auto faults = [&](size_t in_block_10) {
        listing l = base;
        for (size_t r = 100; r < 900; ++r)
            if (r < 292 || r >= 324 || r - 292 < in_block_10)
                wrong_check(l, r);
        return l;
    };
    listing address_wrong = faults(32);
    address_wrong.lines[address_wrong.line_of(500)][0] = "0000"; // in block 16
    struct stretch_case {
        const char* name;
        listing text;
        uint64_t taken; // blocks taken whole
    };
    const std::vector<stretch_case> cases = {
        {"one stretch", faults(32), 24},
        {"nine faults in a block of it", faults(9), 24},
        {"eight faults in a block of it: two stretches", faults(8), 5 + 17},
        {"an address that does not follow on: two stretches", address_wrong, 11 + 11},
    };
    const bool whole_blocks = laid_out_reader_for(reader_path::avx512) != nullptr;
    for (const stretch_case& c : cases)
        for (bool places : {false, true}) {
            const std::string what = std::string(c.name) + (places ? ", places" : "");
            const std::string text = c.text.text();
            explain_options options;
            options.record_places = places;
            options.path = reader_path::scalar;
            const explanation field_by_field = explain_dump(text, given("E0"), options);
            options.path = reader_path::avx512;
            const explanation whole = explain_dump(text, given("E0"), options);
            // The check build's small buffers hold too few blocks to read ahead.
            if (whole_blocks && field_reader::BUFFER_SIZE >= 64 * 1024) {
                EXPECT_EQ(whole.summary.blocks_by_layout, c.taken) << what;
            }
            ASSERT_NO_FATAL_FAILURE(expect_same_explanation(field_by_field, whole, what));
        }
}

// The fast run stopped at a stretch of many faults goes on from the place
// the analysis has read to, past its own: the places it keeps after it are
// those of the listing's block ends, in a stretch of clean blocks begun
// there.
TEST(explain, the_fast_run_goes_on_from_the_analysis_place) {
    if (laid_out_reader_for(reader_path::avx512) == nullptr)
        GTEST_SKIP() << "no reader of blocks laid out alike here";
    const listing l = stretch_listing();
    const std::string text = l.text();
    explain_options options;
    options.path = reader_path::avx512;
    memory_source first(text.data(), text.size()), second(text.data(), text.size());
    gathered found;
    explain_summary summary;
    fast::leaps_found leaps;
    ASSERT_FALSE(fast::settled_by_fast_runs(first, second, offset_choice{}, options, found, summary, &leaps));
    ASSERT_TRUE(leaps.open());
    const size_t places_before = leaps.places.size();
    // Block b (b >= 1) begins with record 32 b - 28: on from block 133's
    // start, the first after the stretch that checks (block 132's records
    // 4196 to 4199 do not).
    auto record_of_block = [](uint64_t b) { return static_cast<size_t>(32 * b - 28); };
    auto line_start = [&](uint64_t b) { return byte_of_line(text, l.line_of(record_of_block(b))); };
    leaps.rest->resume(line_start(133), l.line_of(record_of_block(133)) + 1, line_start(133), 133,
                       (FIRST + 8 * (record_of_block(133) - 1)) & 0xFFFF);
    EXPECT_FALSE(leaps.open());
    // One in each clean stretch: from block 133, and after record 7000's
    // block, 219.
    ASSERT_EQ(leaps.places.size(), places_before + 2);
    EXPECT_EQ(leaps.places[places_before].first_block, 133u);
    EXPECT_EQ(leaps.places[places_before + 1].first_block, 220u);
    for (size_t k = places_before; k < leaps.places.size(); ++k) {
        const fast::leap_place& p = leaps.places[k];
        SCOPED_TRACE("place after block " + std::to_string(p.blocks));
        EXPECT_EQ(p.offset, line_start(p.blocks));
        EXPECT_EQ(p.line, l.line_of(record_of_block(p.blocks)) + 1);
        EXPECT_EQ(p.line_start, p.offset);
        EXPECT_EQ(p.last_address, (FIRST + 8 * (record_of_block(p.blocks) - 1)) & 0xFFFF);
    }
}

// The AVX-512 reader of blocks laid out alike learns a layout only from
// digits: bytes that hold none (the end of the reader's buffer, its
// sentinels) are no block, to a block fresh or one that has learnt; and a
// block laid out as the one before is read with what that one learnt.
TEST(explain, the_reader_of_blocks_laid_out_alike_learns_only_from_digits) {
    const laid_out_reader read = laid_out_reader_for(reader_path::avx512);
    if (read == nullptr)
        GTEST_SKIP() << "no AVX-512 path on this processor";
    const listing l = make_listing(0, random_data(64, 3));
    const std::string text = l.text() + std::string(128, '\0');
    const auto* begin = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* const end = begin + text.size() - 128;
    auto block = std::make_unique<laid_out_block>();
    EXPECT_FALSE(read(end, end, *block));
    ASSERT_TRUE(read(begin, end, *block));
    EXPECT_EQ(block->address(31), 0xF8u);
    EXPECT_EQ(hex(block->block_sum), l.lines[32][0]);
    ASSERT_TRUE(read(begin + block->bytes, end, *block));
    EXPECT_EQ(block->address(0), 0x100u);
    EXPECT_EQ(hex(block->value(5, 3)), l.lines[33 + 5][3]);
    EXPECT_EQ(hex(block->block_sum), l.lines[65][0]);
    EXPECT_FALSE(read(end, end, *block));
}

// The fast run that maps where the analysis may leap to, and its blocks of
// many faults, maps the same on the AVX-512 path, where it takes blocks laid
// out alike whole, as on the scalar path, where it reads every field: the
// places kept every 64 blocks, and the stretches of many faults. On the
// AVX-512 path it stops at a stretch's second block, the stretch left open;
// gone on from its own place, it maps the rest as the scalar path does.
TEST(explain, the_fast_run_maps_the_same_taking_blocks_whole) {
    const listing l = stretch_listing();
    const std::string text = l.text();
    auto map_of = [&](reader_path path, bool stops) {
        explain_options options;
        options.path = path;
        memory_source first(text.data(), text.size()), second(text.data(), text.size());
        gathered found;
        explain_summary summary;
        fast::leaps_found leaps;
        EXPECT_FALSE(fast::settled_by_fast_runs(first, second, offset_choice{}, options, found, summary, &leaps));
        EXPECT_EQ(leaps.open(), stops);
        if (leaps.open()) {
            // At the stretch's second block: records 3000 on, from block 94.
            EXPECT_EQ(leaps.faulty.back().first, 94u);
            leaps.rest->resume(0, 1, 0, 0, 0);
            EXPECT_FALSE(leaps.open());
        }
        std::string map;
        for (const fast::leap_place& p : leaps.places)
            map += "place " + std::to_string(p.first_block) + ' ' + std::to_string(p.blocks) + ' ' +
                   std::to_string(p.offset) + ' ' + std::to_string(p.line) + ' ' + std::to_string(p.line_start) + ' ' +
                   hex(p.last_address, 4) + '\n';
        for (const fast::fault_stretch& f : leaps.faulty)
            map += "faulty " + std::to_string(f.first) + ' ' + std::to_string(f.end) + '\n';
        return map;
    };
    const std::string scalar = map_of(reader_path::scalar, false);
    EXPECT_NE(scalar.find("place"), std::string::npos);
    EXPECT_NE(scalar.find("faulty"), std::string::npos);
    EXPECT_EQ(map_of(reader_path::avx512, laid_out_reader_for(reader_path::avx512) != nullptr), scalar);
}

// A file cut short between the fast run and the analysis' reading, in a
// stretch the analysis leaps over or in blocks of many faults that it reads
// without its search: never called clean, its early end named (after a
// leap, at the line the leap was to land on: the bytes between are gone).
TEST(explain, a_dump_cut_short_between_its_readings_is_not_called_clean) {
    listing l = make_listing(FIRST, random_data(6600, 11));
    retype(6000, 3, "00")(l);
    // And a listing whose middle is blocks of many faults.
    listing faulty = l;
    for (size_t r = 2000; r < 4600; ++r) {
        std::string& check = faulty.lines[faulty.line_of(r)][9];
        check = hex(static_cast<uint32_t>(std::stoul(check, nullptr, 16) ^ 0x21));
    }
    for (const std::string& text : {l.text(), faulty.text()})
        for (reader_path path : test_support::READER_PATHS) {
            const std::string cut = text.substr(0, text.size() / 2);
            explain_options options;
            options.path = path;
            memory_source first(text.data(), text.size());
            memory_source second(cut.data(), cut.size());
            gathered found;
            const explain_summary summary = explain_stream(first, &second, offset_choice{}, options, found);
            EXPECT_FALSE(summary.clean) << reader_path_name(path);
            ASSERT_FALSE(found.found.empty()) << reader_path_name(path);
            for (const finding& f : found.found)
                EXPECT_LT(f.at.column, 100u) << f.text;
            EXPECT_TRUE(std::any_of(found.found.begin(), found.found.end(), [](const finding& f) {
                return f.text.find("ends before its closing field") != std::string::npos;
            })) << reader_path_name(path);
        }
}

// A text checked again after each edit goes on from the last place the edit
// left as it was, and finds what the whole analysis of the edited text
// finds, finding for finding, with the same summary: edits after, before and
// at the places kept, on both sides of a line break after a block sum, an
// end cut short, a closing field typed early, a clean text between (whose
// findings the fast runs give), another offset, and a change in the bytes
// the first look reads.
TEST(explain, a_text_checked_again_after_an_edit_finds_what_a_whole_analysis_finds) {
    const std::string clean = make_listing(0x0040, random_data(1200, 5)).text();
    auto retyped = [&](std::string text, size_t line, size_t column, char digit) {
        text[byte_of_line(text, line) + column] = digit;
        return text;
    };
    auto without_line = [&](std::string text, size_t line) {
        const size_t from = byte_of_line(text, line);
        return text.erase(from, byte_of_line(text, line + 1) - from);
    };
    // A data byte left out on line 2: every record after it is a report line.
    std::string cascade = clean;
    cascade.erase(byte_of_line(cascade, 2) + 5, 3);
    // A block sum's line (every 33rd from line 24 on, the first block
    // holding 24 records) and the line after it.
    const size_t sum_line = 24 + 33 * 20;
    const size_t after_sum = byte_of_line(cascade, sum_line + 1);
    std::string joined = cascade, split = cascade;
    joined[after_sum - 1] = ' ';
    split.insert(after_sum, "\n");
    const std::string slipped = retyped(clean, 600, 6, 'E');
    std::string crlf;
    for (char c : cascade)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    struct step {
        const char* name;
        std::string text;
        const char* offset; // "" for none
        bool resumes;
    };
    const std::vector<step> steps = {
        {"a data byte left out", cascade, "", false},
        {"and a digit retyped far down", retyped(cascade, 900, 9, '7'), "", true},
        {"the digit back, another above it", retyped(cascade, 300, 9, '7'), "", true},
        {"a record line taken out", without_line(cascade, 700), "", true},
        {"a record line put in",
         cascade.substr(0, byte_of_line(cascade, 500)) + "0123 00 00 00 00 00 00 00 00 24\n" +
             cascade.substr(byte_of_line(cascade, 500)),
         "", true},
        {"the block sum's line joined to the next", joined, "", true},
        {"a line break after it", split, "", true},
        {"cut short in a record", cascade.substr(0, byte_of_line(cascade, 1000) + 13), "", true},
        {"a closing field typed early",
         cascade.substr(0, byte_of_line(cascade, 800)) + "FFFF\n" + cascade.substr(byte_of_line(cascade, 800)), "",
         true},
        {"clean", clean, "", false},
        {"one slip", slipped, "", false},
        {"and another below it", retyped(slipped, 1100, 12, '1'), "", true},
        {"another offset", retyped(slipped, 1100, 12, '1'), "40", false},
        {"a wrong one", retyped(slipped, 1100, 12, '1'), "48", false},
        {"typed otherwise", retyped(slipped, 1100, 12, '1'), "048", false},
        {"the right one again", retyped(slipped, 1100, 12, '1'), "40", false},
        {"a change in the first look's bytes", retyped(retyped(slipped, 1100, 12, '1'), 3, 6, 'E'), "40", false},
        {"CR LF line ends", crlf, "40", false},
        {"and a digit retyped far down", retyped(crlf, 900, 9, '7'), "40", true},
    };
    for (bool places : {true, false}) {
        resumable_analysis analysis(1024);
        test_support::findings_apart kept;
        explain_options options;
        options.record_places = places;
        for (const step& s : steps) {
            const std::string what = std::string(s.name) + (places ? ", record places" : "");
            const offset_choice offset = *s.offset != 0 ? given(s.offset) : offset_choice{};
            const explain_summary summary = analysis.run(s.text, offset, options, kept);
            EXPECT_EQ(analysis.resumed_from() != 0, s.resumes) << what << ": " << analysis.resumed_from();
            expect_whole_analysis(s.text, offset, options, summary, kept, what);
        }
        // Spread over a long text, however close they were asked for.
        EXPECT_GT(analysis.places(), 0u);
        EXPECT_LE(analysis.places(), 32u);
        // The last text again, record places asked for otherwise.
        options.record_places = !places;
        const explain_summary summary = analysis.run(steps.back().text, given(steps.back().offset), options, kept);
        EXPECT_EQ(analysis.resumed_from(), 0u);
        expect_whole_analysis(steps.back().text, given(steps.back().offset), options, summary, kept, "places");
    }
}

// The first record left out, the offset typed for the line now first: the
// first block's block sum offers that record from the print, and so does a
// text checked again from a place kept before that finding was made (a
// place after every block here, an edit in each of the next blocks).
TEST(explain, a_text_checked_again_offers_a_first_line_left_out_as_a_whole_analysis_does) {
    listing l = make_listing(0x0040, random_data(200, 13));
    skip_line(0)(l);
    const std::string text = l.text();
    for (const size_t line : {size_t{36}, size_t{44}, size_t{52}}) {
        std::string edited = text;
        const size_t at = byte_of_line(edited, line);
        edited[at + 6] = edited[at + 6] == '0' ? '1' : '0';
        resumable_analysis analysis(1);
        test_support::findings_apart kept;
        analysis.run(text, given("48"), explain_options{}, kept);
        const explain_summary summary = analysis.run(edited, given("48"), explain_options{}, kept);
        EXPECT_NE(analysis.resumed_from(), 0u) << line;
        expect_whole_analysis(edited, given("48"), explain_options{}, summary, kept, "line " + std::to_string(line));
        ASSERT_FALSE(kept.others.empty());
        EXPECT_EQ(kept.others[0].candidates.size(), 2u) << kept.others[0].text;
    }
}

// With no offset typed, a record line typed twice among the first records
// makes the first look weigh two alignments on the first two blocks: an edit
// there, or more typed after a text that the look read to its end, is
// checked again from the start, and an edit past them from a place kept.
TEST(explain, what_the_first_look_read_is_checked_again_from_the_start) {
    listing l = make_listing(0x0040, random_data(200, 11));
    double_line(1)(l);
    const std::string text = l.text();
    for (const size_t line : {size_t{40}, size_t{150}}) {
        std::string edited = text;
        const size_t at = byte_of_line(text, line) + 6;
        ASSERT_GT(at, 1024u); // past the look at the head alone
        edited[at] = edited[at] == '0' ? '1' : '0';
        resumable_analysis analysis(1);
        test_support::findings_apart kept;
        analysis.run(text, offset_choice{}, explain_options{}, kept);
        const explain_summary summary = analysis.run(edited, offset_choice{}, explain_options{}, kept);
        EXPECT_EQ(analysis.resumed_from() == 0, line == 40) << line;
        expect_whole_analysis(edited, offset_choice{}, explain_options{}, summary, kept,
                              "line " + std::to_string(line));
    }
    const std::string head = text.substr(0, byte_of_line(text, 45)); // short of two blocks' fields
    resumable_analysis analysis(1);
    test_support::findings_apart kept;
    analysis.run(head, offset_choice{}, explain_options{}, kept);
    const explain_summary summary = analysis.run(text, offset_choice{}, explain_options{}, kept);
    EXPECT_EQ(analysis.resumed_from(), 0u);
    expect_whole_analysis(text, offset_choice{}, explain_options{}, summary, kept, "typed on");
}

// An edit of any byte next to a place kept (a place after every block
// here), where the block sum is read whole in one go and where its 0x
// prefix makes the reader look at the byte after it: the text checked again
// finds what a whole analysis finds.
TEST(explain, an_edit_next_to_a_place_kept_finds_what_a_whole_analysis_finds) {
    listing l = make_listing(0x0040, random_data(400, 9));
    l.lines[24 + 33 * 5][0] = "0x" + l.lines[24 + 33 * 5][0];
    retype(100, 4, "0")(l);
    const std::string text = l.text();
    std::vector<size_t> ends; // after the block sum lines 24 + 33 * 4 and 24 + 33 * 5
    for (size_t at = 0, line = 0; at < text.size(); ++at)
        if (text[at] == '\n' && (++line == 25 + 33 * 4 || line == 25 + 33 * 5))
            ends.push_back(at + 1);
    ASSERT_EQ(ends.size(), 2u);
    explain_options options;
    options.record_places = true;
    for (size_t end : ends)
        for (size_t at = end - 4; at < end + 4; ++at) {
            // A digit, and white space of the other kind.
            for (char typed : {text[at] == '9' ? '8' : '9', text[at] == '\n' ? ' ' : '\n'}) {
                std::string edited = text;
                edited[at] = typed;
                resumable_analysis analysis(1);
                test_support::findings_apart kept;
                analysis.run(text, {}, options, kept);
                const explain_summary summary = analysis.run(edited, {}, options, kept);
                const std::string what = "byte " + std::to_string(at) + " of " + std::to_string(text.size()) +
                                         " made " + escape_controls(std::string(1, typed));
                EXPECT_GT(analysis.resumed_from(), 0u) << what;
                expect_whole_analysis(edited, {}, options, summary, kept, what);
            }
        }
    // A first block of one record, whose place comes before the bytes the
    // first look reads: records 2 to 8 retyped to agree on another first
    // address (a short text, where places may stand that close).
    listing early = make_listing(0x00F8, random_data(30, 4));
    retype(20, 3, "11")(early);
    const std::string before = early.text();
    for (size_t line = 2; line <= 8; ++line)
        early.lines[line][0] = hex(0x0100 + 8 * static_cast<uint32_t>(line - 1) + 0x100, 4);
    resumable_analysis analysis(1);
    test_support::findings_apart kept;
    analysis.run(before, {}, options, kept);
    ASSERT_GT(analysis.places(), 0u);
    const explain_summary summary = analysis.run(early.text(), {}, options, kept);
    EXPECT_EQ(analysis.resumed_from(), 0u);
    expect_whole_analysis(early.text(), {}, options, summary, kept, "the first look's bytes");
}

} // namespace
