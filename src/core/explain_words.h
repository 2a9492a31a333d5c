// The findings' words and fixes, made from what the search and the tool's
// run found; nothing here weighs a slip.
#pragma once

#include <string>
#include <string_view>

#include "explain.h"
#include "slip_search.h"

namespace dumpcheck::words {

finding slip_finding(const search::slip_event& event);
// A block of many faults' slip, made into one finding used again.
void many_faults_finding(finding& into, const search::slip_event& event);
// For the block sum of a first block that begins after the block's first
// place, every record of it checking (and for the offset, where that block
// sum is the first slip after it): the record before the first may as well
// be left out of the listing, which the print tells (first_address: the
// first record's, at: its place). Appended to the candidates and the words.
void add_record_left_out_before(finding& f, uint32_t first_address, text_position at);
finding offset_finding(const offset_choice& typed, uint32_t right, uint32_t first_address, text_position at);
// A mismatch's finding, made into one finding used again.
void mismatch_finding(finding& into, const mismatch_parts& parts, text_position at, text_position record_at);
// "record 10F0: check byte typed 23, computed 22": a mismatch's words.
std::string mismatch_words(const mismatch_parts& parts);
finding stop_finding(const dump_outcome& outcome, std::string_view read_error_text);
// A byte that is not hex, but looks like a digit: a slip with its fix.
bool look_alike_finding(const dump_outcome& outcome, finding& out);
finding note(std::string rule, std::string text);
// The offset taken from the first address, for want of one typed.
finding offset_taken_note(uint32_t offset, uint32_t first_address);
// An offset typed that disagrees with the first address, but that the block
// sums bear out (clean: the dump checks clean with it).
finding offset_kept_note(const std::string& typed, uint32_t first_address, bool clean);

} // namespace dumpcheck::words
