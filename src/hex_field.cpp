// The field reader's slow path: refills, signs, and numbers that straddle a
// buffer boundary; and the in-memory byte source.
#include "hex_field.h"

#include <algorithm>

namespace dumpcheck {

bool parse_hex_field(std::string_view text, uint32_t& value) {
    memory_source source(text.data(), text.size());
    field_reader reader(source);
    return reader.read(value) == field_status::ok;
}

memory_source::memory_source(const void* data, size_t size, size_t chunk)
    : next_(static_cast<const uint8_t*>(data)), end_(next_ + size), chunk_(std::max<size_t>(chunk, 1)) {}

int32_t memory_source::read_some(uint8_t* buffer, uint32_t capacity) {
    size_t count = std::min({static_cast<size_t>(end_ - next_), chunk_, static_cast<size_t>(capacity)});
    std::copy(next_, next_ + count, buffer);
    next_ += count;
    return static_cast<int32_t>(count);
}

std::string memory_source::error_text() const {
    return {};
}

field_reader::field_reader(input_source& source) : source_(source), next_(buffer_), end_(buffer_) {
    buffer_[0] = SENTINEL;
}

text_position field_reader::position() const {
    return {line_, offset_of(next_) - line_start_ + 1};
}

// Called only when every byte in the buffer has been consumed.
bool field_reader::refill() {
    if (input_status_ != field_status::ok)
        return false;
    buffer_offset_ = offset_of(end_);
    next_ = end_ = buffer_;
    buffer_[0] = SENTINEL;
    int32_t count = source_.read_some(buffer_, BUFFER_SIZE);
    if (count <= 0) {
        input_status_ = count == 0 ? field_status::end_of_input : field_status::read_error;
        return false;
    }
    buffer_[count] = SENTINEL;
    end_ = buffer_ + count;
    return true;
}

// The next unread byte, refilling as needed; -1 at the end of the input or
// after a read error.
int field_reader::peek() {
    if (next_ == end_ && !refill())
        return -1;
    return *next_;
}

// The same field as read(), a byte at a time. Starts where read() found the
// field's first byte, which may be a sign.
field_status field_reader::read_slow(uint32_t& value) {
    int c = peek();
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        ++next_;
        c = peek();
    }
    if (c < 0)
        return input_status_;
    if (BYTE_CLASS[c] >= 16)
        return field_status::not_a_number;

    // As "%X" does, a 0x after a leading 0 is taken even with no digit after it.
    uint32_t number = 0;
    if (c == '0') {
        ++next_;
        c = peek();
        if (c == 'x' || c == 'X') {
            ++next_;
            c = peek();
        }
    }
    while (c >= 0 && BYTE_CLASS[c] < 16) {
        number = (number << 4) | BYTE_CLASS[c];
        ++next_;
        c = peek();
    }
    if (c < 0 && input_status_ == field_status::read_error)
        return input_status_;
    value = negative ? 0u - number : number;
    return field_status::ok;
}

} // namespace dumpcheck
