// Random dumps with faults injected at known places: for every start index
// from -40 to 40 and some far outside, in every field form the reader takes,
// the report must be exactly the injected faults, in order.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "in_memory.h"

using namespace dumpcheck;
using dumpcheck::test_support::hex;

namespace {

// Writes value so that it reads back with the same low 8 bits (or, for an
// address, the same value), in one of the forms the reader accepts.
class field_writer {
  public:
    explicit field_writer(uint32_t seed) : random_(seed) {}

    std::string number(uint32_t value, bool address) {
        char text[64];
        uint32_t high = address ? 0 : static_cast<uint32_t>(random_() & 0xFF) << 8;
        switch (random_() % 9) {
        case 0:
            std::snprintf(text, sizeof text, "%X", value);
            break;
        case 1:
            std::snprintf(text, sizeof text, "%x", value | high);
            break;
        case 2:
            std::snprintf(text, sizeof text, "0x%X", value);
            break;
        case 3:
            std::snprintf(text, sizeof text, "+0X%x", value | high);
            break;
        case 4: // minus and the two's complement
            std::snprintf(text, sizeof text, "-%X", 0u - (value | high));
            break;
        case 5: // 9 to 16 digits
            std::snprintf(text, sizeof text, "%08X%08X", static_cast<unsigned>(random_()), value | high);
            break;
        case 6: // more than 16 digits: the low 32 bits still count
            std::snprintf(text, sizeof text, "%08X%08X%08X", static_cast<unsigned>(random_()),
                          static_cast<unsigned>(random_()), value | high);
            break;
        case 7:
            std::snprintf(text, sizeof text, "%020X", value | high);
            break;
        default:
            std::snprintf(text, sizeof text, "%02X", value | high);
        }
        return text;
    }

    std::string space() {
        static const char* const SPACES[] = {" ", "\n", "\r\n", "\t", "  \n\n", "\v", "\f", " \r "};
        return SPACES[random_() % 8];
    }

    uint32_t below(uint32_t n) { return static_cast<uint32_t>(random_() % n); }

  private:
    std::mt19937 random_;
};

struct generated {
    std::string dump, report;
};

generated make_dump(int32_t start_index, uint32_t seed) {
    field_writer w(seed);
    generated g;
    uint32_t line_index = static_cast<uint32_t>(start_index);
    uint32_t block = 0;
    int records = 1 + static_cast<int>(w.below(120));
    for (int r = 0; r < records; ++r) {
        uint32_t address = w.below(8) == 0 ? 0x10000 + w.below(0xFFFFF) : w.below(0xFFFF);
        g.dump += w.number(address, true) + w.space();
        uint32_t sum = ((address >> 8) & 0xFF) + (address & 0xFF);
        for (int i = 0; i < 8; ++i) {
            uint32_t value = w.below(256);
            sum += value;
            block += value;
            g.dump += w.number(value, false) + w.space();
        }
        uint32_t check = sum & 0xFF;
        if (w.below(5) == 0) {
            check = (check + 1 + w.below(255)) & 0xFF;
            g.report += hex(address, 4) + "::" + hex(sum & 0xFF, 2) + "::" + hex(check, 2) + ":NG\n";
        }
        g.dump += w.number(check, false) + w.space();
        if (++line_index == 32) {
            uint32_t field = block & 0xFF;
            if (w.below(3) == 0) {
                field = (field + 1 + w.below(255)) & 0xFF;
                g.report += hex(address, 4) + ":SUMALL :" + hex(block & 0xFF, 2) + "::" + hex(field, 2) + ":NG\n";
            }
            g.dump += w.number(field, false) + w.space();
            line_index = 0;
            block = 0;
        }
    }
    g.dump += w.below(2) ? "FFFF" : "0x0000FFFF\n";
    return g;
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
                dumpcheck::test_support::in_memory_result r =
                    dumpcheck::test_support::run_in_memory(g.dump, start, chunk);
                ASSERT_EQ(r.outcome.status, field_status::ok) << "start " << start << " seed " << seed;
                ASSERT_EQ(r.report, g.report) << "start " << start << " seed " << seed << " chunk " << chunk;
            }
        }
    }
}

} // namespace
