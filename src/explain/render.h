// The two renderings of the analysis' findings: lines in the form compilers
// use, and one SARIF 2.1.0 log. Each writes a finding as it comes.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "explain.h"

namespace dumpcheck {

// Where rendered text goes, held until there is a buffer's worth or the
// caller flushes it (before every read, and at the end); remembers whether
// any write failed.
class text_out {
  public:
    explicit text_out(std::FILE* stream);
    void write(std::string_view text);
    // Room for a line of at most `size` bytes, written in place and ended
    // with commit(); null for a line longer than the buffer, which goes
    // through write().
    char* room(size_t size);
    void commit(const char* end) { used_ = static_cast<size_t>(end - held_.get()); }
    void flush();
    bool failed() const { return failed_; }
    int saved_errno() const { return errno_; }

  private:
    static constexpr size_t HELD = 64 * 1024;
    std::FILE* stream_;
    std::unique_ptr<char[]> held_;
    size_t used_ = 0;
    bool failed_ = false;
    int errno_ = 0;
};

// A line number's digits, kept from one finding to the next: put() writes
// them at out (with room for DIGITS bytes) and returns their end.
class line_digits {
  public:
    static constexpr size_t DIGITS = 24;
    char* put(char* out, uint64_t line);

  private:
    uint64_t line_ = 0;
    size_t size_ = 0;
    char digits_[DIGITS] = {};
};

class text_renderer final : public finding_sink {
  public:
    text_renderer(text_out& out, std::string path);
    void add(const finding& found) override;
    // Written straight from the parts, with the same words.
    void add_mismatch(const mismatch_parts& parts, text_position at, text_position record_at, int32_t cause) override;

  private:
    text_out& out_;
    std::string path_;
    // The path again, padded to whole steps of PATH_STEP bytes, so that a
    // line's copy of it is a few fixed-size moves (the bytes past it are
    // written over by what follows).
    static constexpr size_t PATH_STEP = 32;
    std::string padded_path_;
    std::string line_;
    line_digits lines_;
    // What follows a record mismatch's line number when its column is
    // form_column_ (0: none made yet) and its address has form_digits_
    // digits: the column, the kind and the words' form, whose values begin
    // form_words_at_ bytes in.
    void make_form(uint64_t column, uint32_t address_digits);
    static constexpr size_t FORM_COPY = 128;
    uint64_t form_column_ = 0;
    uint32_t form_digits_ = 0;
    const record_mismatch_form* form_words_ = nullptr;
    size_t form_size_ = 0, form_words_at_ = 0;
    char form_[64 + MISMATCH_TEXT_ROOM] = {};
};

class sarif_renderer final : public finding_sink {
  public:
    sarif_renderer(text_out& out, const std::string& path, const char* version);
    void add(const finding& found) override;
    void finish();

  private:
    text_out& out_;
    std::string uri_;
    bool first_ = true;
};

} // namespace dumpcheck
