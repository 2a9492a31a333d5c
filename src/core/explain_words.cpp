// The findings' words, and the edits of each candidate fix, from the search's
// events. Values are named as typed: two digits for a byte, four for an
// address; a fix names the value to type first.
#include "explain_words.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "slip_cost.h"

namespace dumpcheck::words {

namespace {

using search::slip_event;
using search::slip_kind;
using search::typed_field;

// The mask lets callers pass a whole sum, or a value that has wrapped, and still name the byte: a
// sum of 37E gives "7E".
std::string hex2(uint32_t value) {
    return format_hex(value & 0xFF, 2);
}
// Nothing is masked here, so callers that step an address by arithmetic wrap it to 16 bits
// themselves before they name it.
std::string hex4(uint32_t value) {
    return format_hex(value, 4);
}

// The words go just before the closing bracket in retype_candidate, so each begins with its own
// comma, and a shape without a name adds nothing.
const char* shape_words(search::costs::shape s) {
    switch (s) {
    case search::costs::shape::look_alike:
    case search::costs::shape::one_digit:
        return ", one digit";
    case search::costs::shape::swapped:
        return ", two digits swapped";
    case search::costs::shape::too_many:
        return ", one digit too many";
    case search::costs::shape::left_out:
        return ", a digit left out";
    default:
        return "";
    }
}

// The position just past the last digit, which makes the edits half-open ranges: a field of two
// digits at column 7 ends at column 9. A field stands on one line, so the line is the same.
text_position end_of(const typed_field& f) {
    return {f.at.line, f.at.column + f.size};
}

// The whole typed field goes, whatever its length, so this serves for a value with a digit too
// many or too few as well.
text_edit replace(const typed_field& f, std::string text) {
    return {f.at, end_of(f), std::move(text)};
}

// Removes fields first to last and the white space that keeps them apart
// from the rest: whole lines when they fill them.
text_edit remove_run(const slip_event& e, const typed_field& first, const typed_field& last) {
    // From column 1 of the first line to column 1 of the line after the last, so that the line end
    // goes too and no empty line is left.
    if (first.first_on_line && last.last_on_line)
        return {{first.at.line, 1}, {last.at.line + 1, 1}, ""};
    // More stands after the run on its last line, so the cut reaches to the start of that next
    // field and takes the white space between them; what follows moves up to where the run began.
    if (!last.last_on_line && e.has_after)
        return {first.at, e.after.at, ""};
    // The run ends its line but not alone on it: the cut begins at the end of the field before, so
    // no blank is left hanging at the line's end.
    if (e.has_before && e.before.at.line == first.at.line)
        return {end_of(e.before), end_of(last), ""};
    // With no neighbour to measure from, the fields alone go and the white space around them
    // stays.
    return {first.at, end_of(last), ""};
}

// The event's before and after surround all its fields, not field k. A copy of the event gets k's
// own neighbours, so that remove_run can choose the white space to take; at either end of the
// fields the event's own neighbours still serve.
text_edit remove_field(const slip_event& e, size_t k) {
    slip_event around = e;
    const typed_field& f = e.fields[k];
    around.has_before = k > 0 || e.has_before;
    if (k > 0)
        around.before = e.fields[k - 1];
    around.has_after = k + 1 < e.fields.size() || e.has_after;
    if (k + 1 < e.fields.size())
        around.after = e.fields[k + 1];
    return remove_run(around, f, f);
}

// Puts text in before field f: on a line of its own when f begins one and
// own_line is asked for, else with a blank after it.
text_edit insert_before(const typed_field& f, const std::string& text, bool own_line) {
    // An empty range at column 1 inserts without replacing. The line end goes in with the text,
    // which pushes f's line down whole, its indent included.
    if (own_line && f.first_on_line)
        return {{f.at.line, 1}, {f.at.line, 1}, text + "\n"};
    return {f.at, f.at, text + " "};
}

text_edit insert_after(const typed_field& f, const std::string& text, bool own_line) {
    // The text goes in at column 1 of the line below f's, with its own line end, so f's line is
    // not touched. If more fields follow f on its line, the text stays on that line instead, after
    // a blank.
    if (own_line && f.last_on_line)
        return {{f.at.line + 1, 1}, {f.at.line + 1, 1}, text + "\n"};
    return {end_of(f), end_of(f), " " + text};
}

// The text is made again from the value with as many digits as were typed, so leading zeros show:
// 07E typed with three digits is named 07E, not 7E. Eight digits is the most it gives.
std::string typed_text(const typed_field& f) {
    return format_hex(f.value, static_cast<int>(std::min<uint32_t>(f.size, 8)));
}

// The fields come out on one line with single blanks between them, however they were laid out when
// typed.
std::string record_text(const std::vector<typed_field>& fields) {
    std::string text;
    for (const typed_field& f : fields) {
        if (!text.empty())
            text += ' ';
        text += typed_text(f);
    }
    return text;
}

// Two fields run together ("7EC2" for "7E C2"): f, typed with the digits
// of a value of `digits` digits and then two more, is the value `first`
// followed by a byte. The fix, worded as the others, or none.
bool run_together(const typed_field& f, uint32_t first, int digits, const std::string& names, candidate& c) {
    // Both the length and the value must fit. For "7EC2" with first 7E and two digits, the size is
    // 2 + 2 and 7EC2 >> 8 is 7E, so the fix is "7E C2". The size test turns away 07EC2, whose
    // value is the same but whose digits are not two whole fields. c is left as it was when the
    // test fails.
    const std::string head = format_hex(first, digits);
    if (f.size != head.size() + 2 || (f.value >> 8) != first)
        return false;
    const std::string apart = head + " " + hex2(f.value);
    c.words = "type " + apart + " where " + typed_text(f) + " stands (" + names + ", run together)";
    c.at = f.at;
    c.edits.push_back(replace(f, apart));
    return true;
}

// Two candidates read "a, or b", three "a, b, or c", and none gives an empty text.
// add_record_left_out_before measures this text to cut it off a finding's words, so both must keep
// to the same form.
std::string join(const std::vector<candidate>& candidates) {
    std::string text;
    for (size_t k = 0; k < candidates.size(); ++k) {
        text += k == 0 ? "" : k + 1 == candidates.size() ? ", or " : ", ";
        text += candidates[k].words;
    }
    return text;
}

// "type 7E where 7F stands (data byte 3, one digit)": the field retyped.
candidate retype_candidate(const typed_field& f, uint32_t wanted, int digits, const std::string& name) {
    // Eight digits need a mask of their own, as shifting a 32-bit value by 32 is undefined; two
    // digits give FF. Callers may pass a wanted value that has run over or under its width, such
    // as a byte plus a delta, and the mask brings it back.
    const uint32_t mask = digits >= 8 ? 0xFFFFFFFFu : (1u << (4 * digits)) - 1;
    const auto shape = search::costs::shape_as_typed(f.value, f.size, wanted & mask, digits);
    candidate c;
    const std::string text = format_hex(wanted & mask, digits);
    c.words = "type " + text + " where " + typed_text(f) + " stands (" + name + shape_words(shape) + ")";
    c.at = f.at;
    c.edits.push_back(replace(f, text));
    return c;
}

// Callers that know the place or the words only later pass them empty and fill them in afterwards.
finding slip(std::string rule, text_position at, std::string text) {
    finding f;
    f.kind = finding_kind::slip;
    f.rule = std::move(rule);
    f.at = at;
    f.text = std::move(text);
    return f;
}

// The first candidate gives the finding's own place and the rest go to also, in the order the
// words name them. It adds to also without clearing it, so it is for a finding newly made, and is
// called once the candidates are in their final order.
void set_places(finding& f) {
    if (!f.candidates.empty())
        f.at = f.candidates.front().at;
    for (size_t k = 1; k < f.candidates.size(); ++k)
        f.also.push_back(f.candidates[k].at);
}

// A record that does not check: every byte the sums leave possible.
finding value_slip(const slip_event& e) {
    struct option {
        int32_t cost;
        size_t k;
        candidate c;
    };
    std::vector<option> options;
    // The cost and the words come from the same wanted byte, so the order of the candidates agrees
    // with the shape each one names.
    auto offer = [&](size_t k, uint32_t wanted, const char* name) {
        const typed_field& f = e.fields[k];
        const int32_t cost = search::costs::cost_of(search::costs::shape_as_typed(f.value, f.size, wanted & 0xFF, 2));
        options.push_back({cost, k, retype_candidate(f, wanted, 2, name)});
    };
    // The index is the field's place in the record, where field 0 is the address; that one is not
    // offered here, so its name is empty.
    static constexpr const char* DATA_NAMES[] = {"",
                                                 "data byte 1",
                                                 "data byte 2",
                                                 "data byte 3",
                                                 "data byte 4",
                                                 "data byte 5",
                                                 "data byte 6",
                                                 "data byte 7",
                                                 "data byte 8"};
    // The check byte is a plain sum, so the same delta put right any one of the eight data bytes:
    // with a delta of -1, a 7F becomes 7E and a 00 becomes FF. Hence up to eight candidates from
    // one fault.
    if (e.data_possible)
        for (size_t k = 1; k <= 8 && k < e.fields.size(); ++k)
            offer(k, e.fields[k].value + e.delta, DATA_NAMES[k]);
    // The check byte is field 9, after the address and eight data bytes; the size test keeps a
    // shorter record from being read past its end.
    if (e.check_possible && e.fields.size() > 9)
        offer(9, e.computed, "the check byte");
    // Cheapest first, so the likeliest slip leads the words and gives the finding its place. The
    // sort is stable: candidates of equal cost keep the record's order, data bytes 1 to 8 and then
    // the check byte.
    std::stable_sort(options.begin(), options.end(), [](const option& a, const option& b) { return a.cost < b.cost; });
    const std::string record = "record " + hex4(e.address);
    std::string text;
    // The block sum narrows the choice where it can: one of the two flags alone means it ruled out
    // the other kind of byte. With both possible, the words depend on whether a block sum was
    // there to compare with at all.
    if (e.data_possible && !e.check_possible)
        text = record + " does not check, and its block sum agrees that a data byte is wrong: ";
    else if (e.check_possible && !e.data_possible)
        text = record + ": the check byte is wrong (its block sum agrees with the data): ";
    else if (e.block_checked)
        text = record + " does not check: ";
    else
        text = record + " does not check, and no block sum tells which of its bytes is wrong: ";
    finding f = slip("slip.value", {}, "");
    // Only the candidate is moved out of each option; the costs stay and are read again below.
    for (option& o : options)
        f.candidates.push_back(std::move(o.c));
    f.text = text + join(f.candidates);
    // No candidate is a slip of one digit or of the field's length: two
    // bytes typed wrong are as likely, and no single change names them.
    if (e.data_possible && !options.empty() && options.front().cost >= search::costs::OTHER_VALUE)
        f.text += "; none is a slip of one digit, so more than one byte may be wrong: check the whole record against "
                  "the print";
    set_places(f);
    return f;
}

} // namespace

// The kinds that retype or insert at a field read the event's first field without a test, so such
// an event must carry its fields. The place falls back from the first field to the field after the
// event, and then to the start of the input, for events that have none, such as records left out.
finding slip_finding(const slip_event& e) {
    const std::string record = "record " + hex4(e.address);
    const typed_field* first = e.fields.empty() ? nullptr : &e.fields.front();
    const text_position here = first != nullptr ? first->at : e.has_after ? e.after.at : text_position{1, 1};
    switch (e.kind) {
    case slip_kind::value:
        return value_slip(e);
    // Four digits is the width to retype, and e.wanted is the address the neighbours imply; the
    // record is named by e.address.
    case slip_kind::address: {
        finding f = slip("slip.address", here, "");
        f.candidates.push_back(retype_candidate(*first, e.wanted, 4, "the address"));
        f.text = record + ": the address is wrong, as the records around it tell: " + f.candidates[0].words;
        return f;
    }
    case slip_kind::block_sum: {
        finding f = slip("slip.block-sum", here, "");
        f.candidates.push_back(retype_candidate(*first, e.wanted, 2, "the block sum"));
        f.text = "the block sum after record " + hex4(e.address) + " is wrong: " + f.candidates[0].words;
        return f;
    }
    case slip_kind::skipped_data: {
        finding f = slip("slip.skipped-data", here, "");
        // A field of four digits that begins with the byte left out is two
        // bytes run together (the last, data byte 8 and the check byte):
        // the likeliest place.
        for (size_t k = 1; k <= 8 && k < e.fields.size(); ++k) {
            candidate c;
            const std::string names = k == 8 ? std::string("data byte 8 and the check byte")
                                             : "data bytes " + std::to_string(k) + " and " + std::to_string(k + 1);
            // On a match the rule changes too, and the search ends at the first field that fits.
            // This candidate then stands ahead of the eight plain insertions below.
            if (run_together(e.fields[k], e.wanted & 0xFF, 2, names, c)) {
                f.candidates.push_back(c);
                f.rule = "slip.joined-fields";
                break;
            }
        }
        const bool joined = !f.candidates.empty();
        // Else its place cannot be told: the sums do not depend on the order.
        for (size_t k = 1; k <= 8 && k < e.fields.size(); ++k) {
            // With a byte missing, field k stands where data byte k should, so the byte goes in
            // before it. In a record of nine fields, k = 8 is the check byte, and the insertion
            // before it makes data byte 8.
            candidate c;
            c.words = "type " + hex2(e.wanted) + " as data byte " + std::to_string(k);
            c.at = e.fields[k].at;
            c.edits.push_back(insert_before(e.fields[k], hex2(e.wanted), false));
            f.candidates.push_back(c);
        }
        std::string text =
            record + (joined ? " has two fields run together, or lacks a data byte (its check byte says " +
                                   hex2(e.wanted) + "): "
                             : " lacks a data byte: its check byte says " + hex2(e.wanted) +
                                   ", but not where it goes, which the print shows: ");
        // Nine fields may also be the address and all eight data bytes with the check byte gone.
        // Then fields 1 to 8 are all data, and their sum with the address's gives the byte to type
        // at the end.
        if (!e.block_checked && e.fields.size() == 9) {
            // With no block sum to tell, the check byte may be the one
            // left out.
            uint32_t sum = address_sum(e.address);
            for (size_t k = 1; k < 9; ++k)
                sum += e.fields[k].value;
            candidate c;
            c.words = "type " + hex2(sum) + " as the check byte after data byte 8";
            c.at = e.fields.back().at;
            c.edits.push_back(insert_after(e.fields.back(), hex2(sum), false));
            f.candidates.push_back(c);
            // These words replace the ones chosen above, which blame a data byte: without a block
            // sum the fields bear out both readings.
            text = record + " lacks a field, and no block sum tells which: ";
        }
        f.text = text + join(f.candidates);
        // A joined field is a place to point at, and the finding stands there. Otherwise the
        // finding stands at the record's start, which is no candidate's place, so the loop below
        // begins at 0 and lists every candidate; with a joined field it begins at 1, to leave out
        // the one already used.
        f.at = joined ? f.candidates.front().at : first->at;
        for (size_t k = joined ? 1 : 0; k < f.candidates.size(); ++k)
            f.also.push_back(f.candidates[k].at);
        return f;
    }
    // The record ends at its last data byte, so both the finding and the edit point there rather
    // than at the record's address.
    case slip_kind::skipped_check: {
        finding f = slip("slip.skipped-check", here, "");
        candidate c;
        c.words = "type " + hex2(e.wanted) + " after data byte 8";
        c.at = e.fields.back().at;
        c.edits.push_back(insert_after(e.fields.back(), hex2(e.wanted), false));
        f.candidates.push_back(c);
        f.text = "the check byte of " + record + " is missing: " + c.words;
        f.at = c.at;
        return f;
    }
    case slip_kind::skipped_address: {
        finding f = slip("slip.skipped-address", here, "");
        candidate c;
        // The width is that of the address as printed, so longer addresses fit too. For 0100 and a
        // first data byte 7E the field typed is 01007E: six digits, and the value without its last
        // byte is 0100.
        if (run_together(*first, e.wanted, static_cast<int>(hex4(e.wanted).size()), "the address and data byte 1", c)) {
            f.rule = "slip.joined-fields";
            f.candidates.push_back(c);
            f.text = record + ": its address and first data byte are run together: " + c.words;
            return f;
        }
        // The address was left out altogether, so the event's first field is data byte 1 and the
        // address goes in before it on the same line.
        c.words = "type " + hex4(e.wanted) + " before data byte 1";
        c.at = here;
        c.edits.push_back(insert_before(*first, hex4(e.wanted), false));
        f.candidates.push_back(c);
        f.text = "the address of " + record + " is missing: " + c.words;
        return f;
    }
    case slip_kind::extra_field: {
        finding f = slip("slip.extra-field", here, "");
        bool twice = false;
        // Each position the event lists is an alternative fix with its own edit, and one of them
        // is enough.
        for (uint32_t p : e.positions) {
            const typed_field& gone = e.fields[p];
            // An equal neighbour on either side marks the field as typed twice. The tests on p
            // keep the look inside the record at both ends.
            const bool doubled = (p > 0 && e.fields[p - 1].value == gone.value) ||
                                 (p + 1 < e.fields.size() && e.fields[p + 1].value == gone.value);
            twice = twice || doubled;
            candidate c;
            c.words =
                "remove the " + typed_text(gone) + " at " + position_text(gone.at) + (doubled ? " (typed twice)" : "");
            c.at = gone.at;
            c.edits.push_back(remove_field(e, p));
            f.candidates.push_back(c);
        }
        f.text = record + " has a field too many: " + join(f.candidates);
        set_places(f);
        return f;
    }
    case slip_kind::split_field: {
        finding f = slip("slip.split-field", here, "");
        // The position is that of the first half, and the second half is the field after it, so p
        // + 1 must still be inside the record. Without a position, data byte 1 is taken.
        const size_t p = e.positions.empty() ? 1 : e.positions.front();
        const typed_field &a = e.fields[p], &b = e.fields[p + 1];
        // The digits are joined as typed, not the values: "7" and "E" give "7E", and a half that
        // begins with 0 keeps it.
        const std::string joined = typed_text(a) + typed_text(b);
        // The record has one field more than it should, so a split check byte fills the last two
        // places, p and p + 1; any other p but 0 is the number of the data byte.
        const std::string name = p == 0                     ? std::string("the address")
                                 : p + 2 == e.fields.size() ? std::string("the check byte")
                                                            : "data byte " + std::to_string(p);
        candidate c;
        c.words = "type " + joined + " where " + typed_text(a) + " " + typed_text(b) + " stands (" + name +
                  ", a blank inside it)";
        c.at = a.at;
        // One edit runs from the first half's start to the second's end, so the blank between them
        // goes with it, or the line end if the halves stand on two lines.
        c.edits.push_back({a.at, end_of(b), joined});
        f.candidates.push_back(c);
        f.text = record + (p == 0 ? " has its address typed in two: " : " has a byte typed in two: ") + c.words;
        f.at = c.at;
        return f;
    }
    case slip_kind::skipped_records: {
        finding f = slip("slip.skipped-records", here, "");
        // The last address is 8 for each further record, wrapped at 16 bits: three records from
        // 0100 end at 0110, and two from FFF8 end at 0000.
        const std::string which = e.count == 1 ? record + " is missing"
                                               : "records " + hex4(e.address) + " to " +
                                                     hex4((e.address + 8 * (e.count - 1)) & 0xFFFF) + " are missing";
        candidate c;
        c.words =
            e.count == 1 ? "type record " + hex4(e.address) + " from the print here" : "type them from the print here";
        c.at = here;
        // The bytes of these records cannot be worked out from the dump, so the candidate has no
        // edits; it tells instead which record to read from the print and how many.
        c.from_print = true;
        c.print_record = e.address;
        c.print_records = e.count;
        f.candidates.push_back(c);
        f.text = which + (e.has_after ? ", before the record at " + position_text(e.after.at) : "") + ": " + c.words;
        return f;
    }
    case slip_kind::extra_record: {
        finding f = slip("slip.extra-record", here, "");
        candidate c;
        c.words = e.identical ? "remove this copy" : "remove it";
        c.at = here;
        // All the event's fields go as one run, so a record that fills its lines takes the lines
        // with it.
        c.edits.push_back(remove_run(e, e.fields.front(), e.fields.back()));
        f.candidates.push_back(c);
        f.text = e.identical ? record + " is typed twice: " + c.words
                             : "a record " + hex4(first->value) + " stands where the print has none: " + c.words;
        return f;
    }
    case slip_kind::swapped_records: {
        finding f = slip("slip.swapped-records", here, "");
        candidate c;
        c.words = "put record " + hex4(e.address) + " before record " + hex4(e.previous_address);
        c.at = here;
        // Each record's place gets the other's fields, so what stands between or around them
        // stays. Both edits are of one candidate and name places in the text as typed; one without
        // the other would leave a record doubled and the other lost.
        c.edits.push_back({e.fields.front().at, end_of(e.fields.back()), record_text(e.second)});
        c.edits.push_back({e.second.front().at, end_of(e.second.back()), record_text(e.fields)});
        f.candidates.push_back(c);
        f.text = "records " + hex4(e.previous_address) + " and " + hex4(e.address) + " are swapped: " + c.words;
        return f;
    }
    case slip_kind::skipped_block_sum: {
        finding f = slip("slip.skipped-block-sum", here, "");
        candidate c;
        c.at = here;
        // Here the sum is known, so it can be typed at once, on a line of its own where its
        // neighbour ends or begins one. With no field on either side the words stand without an
        // edit.
        if (e.block_checked) {
            c.words = "type " + hex2(e.wanted) + " after record " + hex4(e.address);
            if (e.has_before)
                c.edits.push_back(insert_after(e.before, hex2(e.wanted), true));
            else if (e.has_after)
                c.edits.push_back(insert_before(e.after, hex2(e.wanted), true));
        } else {
            // The sum cannot be told from the records here, so it must come from the print. A
            // count of 0 records marks that the block sum alone is wanted, the one after record
            // print_record.
            c.words = "type it from the print after record " + hex4(e.address);
            c.from_print = true;
            c.print_record = e.address;
            c.print_records = 0;
            c.at = e.has_after ? e.after.at : here;
        }
        f.candidates.push_back(c);
        f.text = "the block sum after record " + hex4(e.address) + " is missing: " + c.words;
        return f;
    }
    case slip_kind::extra_block_sum: {
        finding f = slip("slip.extra-block-sum", here, "");
        candidate c;
        // The copy to remove is the event's last field, and the finding moves to it, so that
        // place, words and edit all point at the same one.
        c.words = "remove the second " + typed_text(e.fields.back());
        c.at = e.fields.back().at;
        c.edits.push_back(remove_field(e, e.fields.size() - 1));
        f.candidates.push_back(c);
        f.text = "the block sum after record " + hex4(e.address) + " is typed twice: " + c.words;
        f.at = c.at;
        return f;
    }
    // No candidate is given, since there is no value or place to propose.
    case slip_kind::address_break:
        return slip("slip.address-break", here,
                    "addresses break here: record " + hex4(e.previous_address) + " is followed by " + hex4(e.address) +
                        ", and no slip explains it");
    case slip_kind::closing: {
        finding f = slip("slip.closing", here, "");
        f.candidates.push_back(retype_candidate(*first, e.wanted, 4, "the closing field"));
        f.text = "the closing field FFFF is typed wrong: " + f.candidates[0].words;
        return f;
    }
    case slip_kind::ends_early: {
        finding f = slip("slip.ends-early", here, "the dump ends before its closing field FFFF");
        f.ends_early = true;
        return f;
    }
    // The fast path fills a finding that is used again; here a new one goes through the same
    // function, so the words are the same on both.
    case slip_kind::many_faults: {
        finding f;
        many_faults_finding(f, e);
        return f;
    }
    case slip_kind::lost:
        return slip("slip.lost", here,
                    "from here on the fields keep falling out of step with the records a print holds: too many "
                    "slips to name one by one; check this part against the print");
    // An event of this kind gets no words here: offset_finding makes them from the offset typed,
    // which the event does not hold. It leaves the switch for the bare finding below.
    case slip_kind::offset:
        break;
    }
    return slip("slip", here, "");
}

// The record is the one 8 before the first address, wrapped at 16 bits, so a first address of 0000
// gives FFF8. The finding's text must end with exactly its joined candidates; one with words after
// them, as value_slip may add, would be cut in the wrong place.
void add_record_left_out_before(finding& f, uint32_t first_address, text_position at) {
    const uint32_t left_out = (first_address - 8) & 0xFFFF;
    candidate c;
    c.words = "type record " + hex4(left_out) + " from the print before the first line";
    c.at = at;
    c.from_print = true;
    c.print_record = left_out;
    c.print_records = 1;
    // The words end with the candidates joined: joined again with this one.
    const size_t before = join(f.candidates).size();
    // The list is cut off and made again, not added to, because the "or" moves: "a, or b" becomes
    // "a, b, or c". The length must be measured before the new candidate goes in.
    f.candidates.push_back(c);
    f.text = f.text.substr(0, f.text.size() - before) + join(f.candidates);
}

// The offset taken from the first address is the first candidate. Where it fits, keeping the typed
// offset and adding the lines before the dump comes second, and the reader of the print chooses.
finding offset_finding(const offset_choice& typed, uint32_t right, uint32_t first_address, text_position at) {
    finding f = slip("slip.offset", at, "");
    candidate c;
    c.words = "use offset " + hex2(right);
    c.at = at;
    c.sets_offset = true;
    c.offset = right;
    f.candidates.push_back(c);
    // An offset typed a record or three before the first address's is as
    // well the right one for a print whose first lines were left out.
    const int32_t left_out = start_index_of(right) - start_index_of(typed.value);
    // A typed value of more than a byte is kept out, and so is a gap of no records, a negative one
    // or one of more than three.
    if (typed.value < 0x100 && left_out >= 1 && left_out <= 3) {
        const auto count = static_cast<uint32_t>(left_out);
        // Counted back from the first address, 8 to a record: with 0118 and two records left out,
        // they are 0108 and 0110.
        const uint32_t from = (first_address - 8 * count) & 0xFFFF;
        candidate lines;
        lines.words = "keep offset " + escape_controls(typed.text) + " and type " +
                      (count == 1 ? "record " + hex4(from)
                                  : "records " + hex4(from) + " to " + hex4((first_address - 8) & 0xFFFF)) +
                      " from the print before the first line";
        lines.at = at;
        lines.from_print = true;
        lines.print_record = from;
        lines.print_records = count;
        f.candidates.push_back(lines);
    }
    // The typed offset is quoted as the user gave it, so its control characters are escaped before
    // it goes into the words.
    f.text = "offset " + hex2(right) + ", not " + escape_controls(typed.text) +
             ": the offset is the last two digits of the first address, " + hex4(first_address) + ": " +
             join(f.candidates);
    return f;
}

// Into a finding that is used again and again, its words made in one
// buffer, so that a dump where every record is a mismatch costs no
// allocation and little copying for each.
namespace {

// No room is checked and no end mark is written: the caller's buffer must be large enough, and the
// returned pointer is the only record of the length.
char* put(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

// A record address's digits, made once for the words and the report line:
// at most eight, with room for a copy of eight bytes.
struct address_digits {
    char text[16];
    size_t size;
    explicit address_digits(uint32_t address) : size(static_cast<size_t>(put_hex(text, address, 4) - text)) {}
    // Eight bytes are stored whatever the length, as a copy of fixed size is cheap, but the end
    // moves on by the digits alone. For 0100 the four bytes past the end mean nothing and the next
    // text overwrites them, so out needs room for eight even for a short address.
    char* put_at(char* out) const {
        std::memcpy(out, text, 8);
        return out + size;
    }
};

// Where a record mismatch's values were put in its text.
struct value_places {
    // Index 0 is the place in the words, 1 the place in the report line after them. The pointers
    // go into the caller's buffer and mean nothing once it is gone.
    char* address[2];
    char* typed[2];
    char* computed[2];
};

// Both bytes, as the report line has them.
char* put_bytes_words(char* out, const mismatch_parts& parts, value_places& at) {
    // Each place is noted just before its value is written. The words put the typed byte first,
    // while the report line puts the computed one first, so the two must not be mixed up when
    // places are filled in.
    at.typed[0] = out;
    out = put_byte(out, parts.typed);
    out = put(out, ", computed ");
    at.computed[0] = out;
    return put_byte(out, parts.computed);
}

// Each text chosen apart, so that each copy is of a known size.
char* put_record_words(char* out, const mismatch_parts& parts, const address_digits& address, value_places& at) {
    // The address's place is noted after "record " is put, since it is where the digits begin and
    // not where the words do.
    out = put(out, "record ");
    at.address[0] = out;
    out = address.put_at(out);
    return put_bytes_words(put(out, ": check byte typed "), parts, at);
}

// A mismatch's words into out (room for 80 bytes); returns their end.
char* put_mismatch_words(char* out, const mismatch_parts& parts) {
    // The places are noted and dropped here. For a block sum the address places are not even set,
    // so at must not be read after this.
    value_places at;
    if (!parts.block)
        return put_record_words(out, parts, address_digits(parts.address), at);
    out = put_hex(put(out, "block sum after record "), parts.address, 4);
    return put_bytes_words(put(out, ": typed "), parts, at);
}

// A record's mismatch text: its words, then its report line in brackets.
char* put_record_mismatch_text(char* out, const mismatch_parts& parts, value_places& at) {
    // The address's digits are made once for both places.
    const address_digits address(parts.address);
    // The result for record 0100 with 7F typed and 7E computed is "record 0100: check byte typed
    // 7F, computed 7E (0100::7E::7F:NG)".
    out = put(put_record_words(out, parts, address, at), " (");
    at.address[1] = out;
    out = address.put_at(out);
    *out++ = ':';
    // The comparison is ":CC::TT:NG", computed first.
    at.computed[1] = out + 1;
    // Counted from the comparison's first colon, CC stands at 1 and 2, two colons at 3 and 4, and
    // TT at 5 and 6. Both places are taken before put_comparison moves out, and must change if its
    // layout does.
    at.typed[1] = out + 5;
    out = put_comparison(out, parts.computed, parts.typed);
    out[-1] = ')'; // in place of the report line's line end
    return out;
}

} // namespace

// The finding may hold what an earlier fault left in it, so its lists and its early-end mark are
// cleared here; clearing keeps their memory for the next use. In this event address is the first
// faulty record and previous_address the last.
void many_faults_finding(finding& f, const slip_event& e) {
    f.kind = finding_kind::slip;
    constexpr std::string_view rule = "slip.many-faults";
    if (f.rule != rule)
        f.rule = rule;
    f.at = e.fields.empty() ? e.has_after ? e.after.at : text_position{1, 1} : e.fields.front().at;
    f.candidates.clear();
    f.also.clear();
    f.ends_early = false;
    // A count of ten digits at most (held in the string's own room), two
    // addresses of at most eight digits (the last one's store is of eight
    // bytes) and the words: 200 bytes.
    char text[256];
    // The temporary string lives until the end of this statement, by when put has copied its
    // digits.
    char* out = put(text, std::to_string(e.count));
    out = put_hex(put(out, " records from "), e.address, 4);
    out = put_hex(put(out, " to "), e.previous_address, 4);
    out = put(out, " do not check: more in one block than typing slips explain; check them against the print, as "
                   "the report lines that follow name them");
    f.text.assign(text, out);
}

// The words alone, without the report line that put_mismatch_text adds in brackets.
std::string mismatch_words(const mismatch_parts& parts) {
    // The longest words are a block sum's with an address of eight digits: 23 + 8 + 8 + 2 + 11 + 2
    // = 54 bytes, well within the room.
    char words[80];
    return std::string(words, put_mismatch_words(words, parts));
}

// Like many_faults_finding, this must reset what another kind of finding may have left behind, so
// a new field that other findings set needs its reset here too. The texts are assigned into the
// strings already there, which reuses their memory.
void mismatch_finding(finding& f, const mismatch_parts& parts, text_position at, text_position record_at) {
    f.kind = finding_kind::mismatch;
    // Most findings in a row are of one rule: kept, not copied again.
    const std::string_view rule = parts.block ? "mismatch.block-sum" : "mismatch.check";
    if (f.rule != rule)
        f.rule = rule;
    f.at = at;
    f.record_at = record_at;
    f.candidates.clear();
    f.also.clear();
    f.ends_early = false;
    f.mismatch = parts;
    char line[report_writer::LONGEST_LINE];
    // put_report_line returns the end without the line end, so the kept line has none, though the
    // buffer must have room for it.
    f.report_line.assign(line, put_report_line(line, parts));
    char text[MISMATCH_TEXT_ROOM];
    f.text.assign(text, put_mismatch_text(text, parts));
}

// Any status not named in the chain counts as a read error in the rule, while the place is
// withheld for read_error itself.
finding stop_finding(const dump_outcome& outcome, std::string_view read_error_text) {
    finding f;
    f.kind = finding_kind::stop;
    f.rule = outcome.status == field_status::end_of_input   ? "stop.end"
             : outcome.status == field_status::not_a_number ? "stop.not-a-number"
             : outcome.status == field_status::utf16_text   ? "stop.utf16"
                                                            : "stop.read-error";
    // A read error belongs to no place in the text. Lines and columns count from 1, so 0, 0 cannot
    // be taken for one.
    f.at = outcome.status == field_status::read_error ? text_position{0, 0} : outcome.where;
    f.text = describe_stop(outcome, read_error_text);
    return f;
}

bool look_alike_finding(const dump_outcome& outcome, finding& out) {
    // Without a byte found there is nothing to compare, and out is left untouched whenever this
    // returns false.
    if (outcome.status != field_status::not_a_number || outcome.found_size == 0)
        return false;
    char digit = 0;
    // Letters A to F do not appear, being digits themselves: a B typed for an 8 does not stop the
    // reading, and is for the sums to find. Case matters where the shapes differ, as G looks like
    // 6 but g like 9.
    switch (outcome.found[0]) {
    case 'O':
    case 'o':
    case 'Q':
        digit = '0';
        break;
    case 'l':
    case 'I':
    case 'i':
    case '|':
        digit = '1';
        break;
    case 'S':
    case 's':
        digit = '5';
        break;
    case 'Z':
    case 'z':
        digit = '2';
        break;
    case 'G':
        digit = '6';
        break;
    case 'g':
    case 'q':
        digit = '9';
        break;
    case 'T':
        digit = '7';
        break;
    default:
        return false;
    }
    out = slip("slip.not-hex", outcome.where, "");
    candidate c;
    c.words = std::string("type ") + digit + " where " + static_cast<char>(outcome.found[0]) + " stands";
    c.at = outcome.where;
    // The edit covers the one character and not its field, so the digits typed right around it
    // stay: in "7O" with the O at column 4, columns 4 to 5 become "0".
    c.edits.push_back({outcome.where, {outcome.where.line, outcome.where.column + 1}, std::string(1, digit)});
    out.candidates.push_back(c);
    // The fix is worded as a condition, since a likeness in shape does not prove what the print
    // has.
    out.text = std::string("'") + static_cast<char>(outcome.found[0]) + "' is no hexadecimal digit: " + c.words +
               ", if the print has the digit " + digit;
    return true;
}

// A note has no place and no candidates, so there is nothing in it to apply.
finding note(std::string rule, std::string text) {
    finding f;
    f.kind = finding_kind::note;
    f.rule = std::move(rule);
    f.text = std::move(text);
    return f;
}

finding offset_taken_note(uint32_t offset, uint32_t first_address) {
    return note("note.offset", "offset " + hex2(offset) + ", from the first address " + hex4(first_address));
}

// Either way the typed offset wins over the first address; clean chooses the reason given, a dump
// that checks with it or block sums that stand where it puts them.
finding offset_kept_note(const std::string& typed, uint32_t first_address, bool clean) {
    return note("note.offset", clean ? "offset " + escape_controls(typed) + " disagrees with the first address, " +
                                           hex4(first_address) + ", but the dump checks clean with it"
                                     : "offset " + escape_controls(typed) +
                                           " as typed: the block sums stand where it puts them, not where the first "
                                           "address, " +
                                           hex4(first_address) + ", would");
}

} // namespace dumpcheck::words

// The line end is still written, one byte past the returned end, so the buffer needs room for it
// even though the caller does not see it.
char* dumpcheck::put_report_line(char* out, const mismatch_parts& parts) {
    // The line end the writer puts is taken off again.
    return (parts.block ? put_block_report(out, parts.address, parts.computed, parts.typed)
                        : put_record_report(out, parts.address, parts.computed, parts.typed)) -
           1;
}

// A ready text for a record mismatch, with the places where the address and the two bytes go, so
// that a caller can copy it and fill in the values. The forms are made once, on first use, and the
// reference stays good for the rest of the run.
const dumpcheck::record_mismatch_form& dumpcheck::record_mismatch_words_form(uint32_t address_digits) {
    // One form for each length of address, from 4 to 8 digits.
    static const std::array<record_mismatch_form, 5> forms = [] {
        std::array<record_mismatch_form, 5> made{};
        // The addresses that shape the forms are 0 for k = 0, printed 0000, then 10000 for k = 1
        // and so on up to 10000000 for k = 4, which has eight digits.
        for (uint32_t k = 0; k < made.size(); ++k) {
            record_mismatch_form& f = made[k];
            words::value_places at;
            // The least address of its length.
            const mismatch_parts parts{false, k == 0 ? 0 : uint32_t{1} << (4 * (k + 3)), 0, 0};
            // The same function makes the forms and the texts written in full, so a filled form
            // and put_mismatch_text agree byte for byte.
            f.size = static_cast<uint32_t>(words::put_record_mismatch_text(f.text, parts, at) - f.text);
            f.address_digits = 4 + k;
            for (size_t n = 0; n < 2; ++n) {
                // Offsets are kept instead of pointers, so they hold good in any copy of the form.
                f.address_at[n] = static_cast<uint32_t>(at.address[n] - f.text);
                f.typed_at[n] = static_cast<uint32_t>(at.typed[n] - f.text);
                f.computed_at[n] = static_cast<uint32_t>(at.computed[n] - f.text);
            }
        }
        return made;
    }();
    // Lengths outside the range take the nearest form: fewer than four digits are printed as four,
    // and the last form is for eight.
    return forms[address_digits < 4 ? 0 : address_digits > 8 ? 4 : address_digits - 4];
}

// A record goes through the function that also makes the forms, and its places are dropped. A
// block sum has no form and is put together here, in the same order: words, then the report line
// in brackets.
char* dumpcheck::put_mismatch_text(char* out, const mismatch_parts& parts) {
    if (!parts.block) {
        words::value_places at;
        return words::put_record_mismatch_text(out, parts, at);
    }
    out = words::put_mismatch_words(out, parts);
    *out++ = ' ';
    *out++ = '(';
    // The line end that this leaves just past the returned end is overwritten by the closing
    // bracket.
    out = put_report_line(out, parts);
    *out++ = ')';
    return out;
}
