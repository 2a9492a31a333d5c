// A queue, oldest first, over one array that doubles when full and is
// indexed by a mask: the slip search's fields and slips and the explainer's
// waiting report lines, which are looked at or added at every field or
// record.
#pragma once

#include <cstddef>
#include <vector>

namespace dumpcheck {

template <class T> class ring_buffer {
  public:
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    const T& operator[](size_t k) const { return slots_[(head_ + k) & mask_]; }
    // Valid until the next push_back(), which may move them all.
    T& operator[](size_t k) { return slots_[(head_ + k) & mask_]; }
    T& front() { return slots_[head_]; }
    T& back() { return slots_[(head_ + size_ - 1) & mask_]; }
    // A slot at the end, for its members to be written one by one: a value
    // built elsewhere and copied whole is read back before its last byte
    // stores have left, which stalls the copy.
    T& push_back() {
        if (size_ == capacity_)
            grow();
        T& slot = slots_[(head_ + size_) & mask_];
        ++size_;
        return slot;
    }
    void pop_front(size_t count = 1) {
        head_ = (head_ + count) & mask_;
        size_ -= count;
    }

  private:
    void grow() {
        std::vector<T> more(slots_.empty() ? 1024 : 2 * slots_.size());
        for (size_t k = 0; k < size_; ++k)
            more[k] = (*this)[k];
        slots_.swap(more);
        head_ = 0;
        capacity_ = slots_.size();
        mask_ = capacity_ - 1;
    }
    std::vector<T> slots_;
    size_t head_ = 0, size_ = 0, mask_ = 0;
    size_t capacity_ = 0; // slots_.size(), kept at hand
};

} // namespace dumpcheck
