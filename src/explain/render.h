// The two renderings of the analysis' findings: lines in the form compilers
// use, and one SARIF 2.1.0 log. Each writes a finding as it comes.
#pragma once

#include <cstdio>
#include <string>

#include "explain.h"

namespace dumpcheck {

// Where rendered text goes; remembers whether any write failed.
class text_out {
  public:
    explicit text_out(std::FILE* stream) : stream_(stream) {}
    void write(const std::string& text);
    bool failed() const { return failed_; }
    int saved_errno() const { return errno_; }

  private:
    std::FILE* stream_;
    bool failed_ = false;
    int errno_ = 0;
};

class text_renderer final : public finding_sink {
  public:
    text_renderer(text_out& out, std::string path) : out_(out), path_(std::move(path)) {}
    void add(const finding& found) override;
    // Written straight from the parts, with the same words.
    void add_mismatch(const mismatch_parts& parts, text_position at, text_position record_at, int32_t cause) override;

  private:
    text_out& out_;
    std::string path_;
    std::string line_;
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
