// Random dumps with faults injected at known places: for every start index
// from -40 to 40 and some far outside, in every field form the reader takes,
// the report must be exactly the injected faults, in order.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>

#include "dump_builder.h"
#include "in_memory.h"

using namespace dumpcheck;

namespace {

// Writes value so that it reads back with the same low 8 bits (or, for an
// address, the same value), in one of the forms the reader accepts, with
// random white space after it.
class random_style final : public dumpcheck::test_support::field_style {
  public:
    explicit random_style(uint32_t seed) : random_(seed) {}

    std::string number(uint32_t value, bool address) override {
        // Forms of one number; those marked high may carry bits the checks ignore.
        struct form {
            const char* format;
            bool high;
        };
        static constexpr form FORMS[] = {{"%X", false},   {"%x", true},    {"0x%X", false},
                                         {"+0X%x", true}, {"%020X", true}, {"%02X", true}};
        char text[64];
        uint32_t high = address ? 0 : static_cast<uint32_t>(random_() & 0xFF) << 8;
        uint32_t kind = below(9);
        if (kind == 6) { // minus and the two's complement
            std::snprintf(text, sizeof text, "-%X", 0u - (value | high));
        } else if (kind == 7) { // 9 to 16 digits
            std::snprintf(text, sizeof text, "%08X%08X", static_cast<unsigned>(random_()), value | high);
        } else if (kind == 8) { // more than 16 digits: the low 32 bits still count
            std::snprintf(text, sizeof text, "%08X%08X%08X", static_cast<unsigned>(random_()),
                          static_cast<unsigned>(random_()), value | high);
        } else {
            const form& f = FORMS[kind];
            std::snprintf(text, sizeof text, f.format, f.high ? value | high : value);
        }
        return text;
    }

    std::string gap(bool) override {
        static const char* const SPACES[] = {" ", "\n", "\r\n", "\t", "  \n\n", "\v", "\f", " \r "};
        return SPACES[below(8)];
    }

    uint32_t below(uint32_t n) { return static_cast<uint32_t>(random_() % n); }

  private:
    std::mt19937 random_;
};

struct generated {
    std::string dump, report;
};

// Up to 120 records, one in five with a wrong check byte and one block in
// three with a wrong sum.
generated make_dump(int32_t start_index, uint32_t seed) {
    random_style style(seed);
    dumpcheck::test_support::dump_builder dump(start_index, &style);
    int records = 1 + static_cast<int>(style.below(120));
    for (int r = 0; r < records; ++r) {
        uint32_t address = style.below(8) == 0 ? 0x10000 + style.below(0xFFFFF) : style.below(0xFFFF);
        std::array<uint32_t, 8> data;
        for (uint32_t& value : data)
            value = style.below(256);
        uint32_t check_delta = style.below(5) == 0 ? 1 + style.below(255) : 0;
        uint32_t block_delta = style.below(3) == 0 ? 1 + style.below(255) : 0;
        dump.record(address, data, check_delta, block_delta);
    }
    return {dump.end(style.below(2) ? "FFFF" : "0x0000FFFF\n"), dump.expected};
}

TEST(property, report_is_exactly_the_injected_faults) {
    std::vector<int32_t> starts;
    for (int32_t s = -40; s <= 40; ++s)
        starts.push_back(s);
    for (int32_t s : {INT32_MIN / 8, -1000, 1000, INT32_MAX / 8, INT32_MAX})
        starts.push_back(s);
    for (int32_t start : starts) {
        for (uint32_t seed = 0; seed < 6; ++seed) {
            generated g = make_dump(start, static_cast<uint32_t>(start) * 31 + seed);
            for (size_t chunk : {size_t{1}, size_t{7}, SIZE_MAX}) {
                for (reader_path path : dumpcheck::test_support::READER_PATHS) {
                    dumpcheck::test_support::in_memory_result r =
                        dumpcheck::test_support::run_in_memory(g.dump, start, chunk, "dump", nullptr, path);
                    ASSERT_EQ(r.outcome.status, field_status::ok) << "start " << start << " seed " << seed;
                    ASSERT_EQ(r.report, g.report) << "start " << start << " seed " << seed << " chunk " << chunk
                                                  << " path " << dumpcheck::test_support::path_name(path);
                }
            }
        }
    }
}

} // namespace
