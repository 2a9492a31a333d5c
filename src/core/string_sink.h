// Report lines gathered in memory, for the tests.
#pragma once

#include <cstddef>
#include <string>

#include "verify.h"

namespace dumpcheck {

class string_sink final : public output_sink {
  public:
    bool write(const char* data, size_t size) override {
        text.append(data, size);
        return true;
    }
    std::string text;
};

} // namespace dumpcheck
