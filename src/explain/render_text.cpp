// Findings as lines in the form compilers use, "path:line:column: kind:
// words", so that editors can step through them. Columns count bytes from 1.
#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform.h"
#include "render.h"

namespace dumpcheck {

text_out::text_out(std::FILE* stream) : stream_(stream), held_(new char[HELD]) {}

void text_out::flush() {
    if (used_ != 0 && !failed_ && !write_text(stream_, std::string_view(held_.get(), used_))) {
        failed_ = true;
        errno_ = errno;
    }
    used_ = 0;
}

char* text_out::room(size_t size) {
    if (size > HELD)
        return nullptr;
    if (HELD - used_ < size)
        flush();
    return held_.get() + used_;
}

void text_out::write(std::string_view text) {
    if (char* at = room(text.size())) {
        std::memcpy(at, text.data(), text.size());
        used_ += text.size();
        return;
    }
    flush();
    if (!failed_ && !write_text(stream_, text)) {
        failed_ = true;
        errno_ = errno;
    }
}

namespace {

// Every finding has two numbers and a kind, so each is put without a call:
// a number from its last two digits back once its length is known, a kind
// as a copy of a fixed size.
struct digit_pairs {
    char digits[200];
};
constexpr digit_pairs make_digit_pairs() {
    digit_pairs pairs{};
    for (int n = 0; n < 100; ++n) {
        pairs.digits[2 * n] = static_cast<char>('0' + n / 10);
        pairs.digits[2 * n + 1] = static_cast<char>('0' + n % 10);
    }
    return pairs;
}
constexpr digit_pairs DIGIT_PAIRS = make_digit_pairs();

// 10^k for k from 0 to 19.
constexpr std::array<uint64_t, 20> make_powers_of_ten() {
    std::array<uint64_t, 20> powers{};
    uint64_t power = 1;
    for (uint64_t& p : powers) {
        p = power;
        power *= 10;
    }
    return powers;
}
constexpr std::array<uint64_t, 20> POWERS_OF_TEN = make_powers_of_ten();

char* put_decimal(char* out, uint64_t value) {
    // The digits, from the bits the value has (each is worth log10(2),
    // about 1233 / 4096, of a digit) and one comparison.
    const auto bits = static_cast<uint32_t>(64 - std::countl_zero(value | 1));
    const uint32_t at_least = (bits * 1233) >> 12;
    const uint32_t digits = std::max(at_least + (value >= POWERS_OF_TEN[at_least] ? 1u : 0u), 1u);
    char* const end = out + digits;
    char* p = end;
    for (; value >= 10; value /= 100) {
        p -= 2;
        std::memcpy(p, DIGIT_PAIRS.digits + 2 * (value % 100), 2);
    }
    if (p != out)
        *out = static_cast<char>('0' + value);
    return end;
}

// ": kind: ", each padded to one size, and its length.
struct kind_text {
    char text[16];
    size_t size;
};
constexpr kind_text KINDS[] = {{": slip: ", 8}, {": mismatch: ", 12}, {": error: ", 9}, {": note: ", 8}};

} // namespace

// Findings come mostly a line or none after the last: the line's digits
// are kept and counted on from there. They are copied out before they
// change, and each digit changed is written to both: a copy made from them
// just after a digit was changed would wait for that change to be stored.
char* line_digits::put(char* out, uint64_t line) {
    std::memcpy(out, digits_, sizeof digits_);
    if (line == line_)
        return out + size_;
    const uint64_t last = line_;
    line_ = line;
    if (line == last + 1 && last != 0) {
        // The nines at the end turn to zeros, and the digit before them
        // counts on.
        size_t k = size_;
        for (; k > 0 && digits_[k - 1] == '9'; --k)
            digits_[k - 1] = out[k - 1] = '0';
        if (k > 0) {
            const char digit = static_cast<char>(digits_[k - 1] + 1);
            digits_[k - 1] = out[k - 1] = digit;
            return out + size_;
        }
    }
    // Another line, or one digit more: made again.
    size_ = static_cast<size_t>(put_decimal(digits_, line) - digits_);
    std::memcpy(out, digits_, sizeof digits_);
    return out + size_;
}

namespace {

// ": kind: ", each a copy of a fixed size.
char* put_kind(char* out, finding_kind kind) {
    const kind_text& name = KINDS[static_cast<int>(kind)];
    std::memcpy(out, name.text, sizeof name.text);
    return out + name.size;
}

// ":column: kind: ".
char* put_column_and_kind(char* out, uint64_t column, finding_kind kind) {
    *out++ = ':';
    return put_kind(put_decimal(out, column), kind);
}

// "path:line:column: kind: " after the path (no place for line 0).
char* put_start(char* out, text_position at, finding_kind kind, line_digits& lines) {
    if (at.line == 0)
        return put_kind(out, kind);
    *out++ = ':';
    return put_column_and_kind(lines.put(out, at.line), at.column, kind);
}

constexpr size_t START_ROOM = 64;
static_assert(START_ROOM >= 2 + line_digits::DIGITS + 20 + 16, "a line and a column of 20 digits, and a kind");

} // namespace

text_renderer::text_renderer(text_out& out, std::string path) : out_(out), path_(std::move(path)) {
    padded_path_ = path_;
    padded_path_.resize((path_.size() + PATH_STEP - 1) / PATH_STEP * PATH_STEP);
}

// Each line is written in place where it fits (all but those with a
// path or words longer than the output's buffer), else made in one string
// kept from finding to finding: no allocation for each.
void text_renderer::add(const finding& found) {
    if (char* out = out_.room(path_.size() + START_ROOM + found.text.size() + 1)) {
        out = std::copy(path_.begin(), path_.end(), out);
        out = put_start(out, found.at, found.kind, lines_);
        out = std::copy(found.text.begin(), found.text.end(), out);
        *out++ = '\n';
        out_.commit(out);
        return;
    }
    std::string& line = line_;
    line.assign(path_);
    char start[START_ROOM];
    line.append(start, put_start(start, found.at, found.kind, lines_));
    line += found.text;
    line += '\n';
    out_.write(line);
}

void text_renderer::make_form(uint64_t column, uint32_t address_digits) {
    const record_mismatch_form& words = record_mismatch_words_form(address_digits);
    char* out = put_column_and_kind(form_, column, finding_kind::mismatch);
    form_words_at_ = static_cast<size_t>(out - form_);
    std::memcpy(out, words.text, words.size);
    *(out + words.size) = '\n';
    form_size_ = form_words_at_ + words.size + 1;
    form_column_ = column;
    form_digits_ = address_digits;
    form_words_ = &words;
}

void text_renderer::add_mismatch(const mismatch_parts& parts, text_position at, text_position, int32_t) {
    constexpr size_t ROOM = START_ROOM + MISMATCH_TEXT_ROOM + 1;
    static_assert(ROOM >= 1 + line_digits::DIGITS + FORM_COPY && sizeof form_ >= ROOM - line_digits::DIGITS);
    char* out = out_.room(padded_path_.size() + ROOM);
    // Every finding of a faulty dump is one of these: the path is copied
    // in whole steps, and the rest, for most, as a form filled in.
    if (out != nullptr) {
        for (size_t k = 0; k < padded_path_.size(); k += PATH_STEP)
            std::memcpy(out + k, padded_path_.data() + k, PATH_STEP);
        out += path_.size();
    }
    if (out != nullptr && !parts.block && at.line != 0 && at.column != 0) {
        const uint32_t digits = address_digit_count(parts.address);
        if (at.column != form_column_ || digits != form_digits_)
            make_form(at.column, digits);
        *out++ = ':';
        out = lines_.put(out, at.line);
        if (form_size_ <= FORM_COPY)
            std::memcpy(out, form_, FORM_COPY);
        else
            std::memcpy(out, form_, form_size_);
        put_record_mismatch_form(out + form_words_at_, *form_words_, parts);
        out_.commit(out + form_size_);
        return;
    }
    if (out != nullptr) {
        out = put_mismatch_text(put_start(out, at, finding_kind::mismatch, lines_), parts);
        *out++ = '\n';
        out_.commit(out);
        return;
    }
    std::string& line = line_;
    line.assign(path_);
    char text[ROOM];
    char* end = put_mismatch_text(put_start(text, at, finding_kind::mismatch, lines_), parts);
    *end++ = '\n';
    line.append(text, end);
    out_.write(line);
}

} // namespace dumpcheck
