// libFuzzer target: the slip analysis on arbitrary bytes. The first byte
// chooses whether an offset is given and the second its value. The analysis
// must not fail; its mismatch findings must be the tool's report byte for
// byte; it is quiet only on a dump the tool finds clean and complete; one
// pass over the input finds what the two-pass run finds (which leaps over
// the stretches its fast run found clean), at the same places; and the input
// checked again after an edit, going on from a place the analysis kept,
// finds what the whole analysis of the edited input finds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "explain.h"
#include "in_memory.h"

using namespace dumpcheck;

namespace {
struct gather final : finding_sink {
    std::vector<finding> found;
    void add(const finding& f) override { found.push_back(f); }
};
bool same_place(const text_position& a, const text_position& b) {
    return a.line == b.line && a.column == b.column;
}
bool same_finding(const finding& a, const finding& b) {
    return a.text == b.text && same_place(a.at, b.at) && same_place(a.record_at, b.record_at) && a.cause == b.cause;
}
bool before_or_at(const text_position& a, const text_position& b) {
    return a.line < b.line || (a.line == b.line && a.column <= b.column);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    offset_choice offset;
    offset.given = (data[0] & 1) != 0;
    offset.value = offset.given ? data[1] : 0;
    offset.text = test_support::hex(offset.value);
    std::string_view dump(reinterpret_cast<const char*>(data + 2), size - 2);
    explain_options options;
    options.record_places = (data[0] & 2) != 0;

    explanation whole = explain_dump(dump, offset, options);
    test_support::in_memory_result tool = test_support::run_in_memory(dump, start_index_of(whole.summary.offset));
    std::string report;
    for (const finding* m : whole.of_kind(finding_kind::mismatch))
        report += m->report_line + '\n';
    if (whole.clean()) {
        if (!tool.report.empty() || tool.outcome.status != field_status::ok)
            std::abort();
        return 0;
    }
    if (report != tool.report || whole.summary.outcome.status != tool.outcome.status)
        std::abort();
    if (whole.of_kind(finding_kind::slip).empty() && whole.of_kind(finding_kind::mismatch).empty() &&
        whole.of_kind(finding_kind::stop).empty())
        std::abort();
    for (const finding& f : whole.findings) {
        if (f.text.empty())
            std::abort();
        for (const candidate& c : f.candidates)
            for (const text_edit& e : c.edits)
                if (!before_or_at(e.from, e.to) || e.from.line == 0 || e.from.column == 0)
                    std::abort();
    }

    gather once;
    memory_source source(dump.data(), dump.size());
    explain_stream(source, nullptr, offset, options, once);
    if (once.found.size() != whole.findings.size())
        std::abort();
    for (size_t k = 0; k < once.found.size(); ++k)
        if (!same_finding(once.found[k], whole.findings[k]))
            std::abort();

    // A byte three quarters in changed, and a place kept after every block.
    if (dump.empty())
        return 0;
    std::string edited(dump);
    edited[edited.size() * 3 / 4] ^= 1;
    resumable_analysis analysis(1);
    test_support::findings_apart kept;
    analysis.run(dump, offset, options, kept);
    const explain_summary summary = analysis.run(edited, offset, options, kept);
    const explanation fresh = explain_dump(edited, offset, options);
    const explain_summary& expected = fresh.summary;
    if (summary.clean != expected.clean || summary.records != expected.records || summary.blocks != expected.blocks ||
        summary.slips != expected.slips || summary.mismatches != expected.mismatches ||
        summary.outcome.status != expected.outcome.status || !same_place(summary.outcome.where, expected.outcome.where))
        std::abort();
    size_t other = 0, mismatch = 0;
    for (const finding& f : fresh.findings) {
        const bool is_mismatch = f.kind == finding_kind::mismatch;
        const std::vector<finding>& held = is_mismatch ? kept.mismatches : kept.others;
        size_t& k = is_mismatch ? mismatch : other;
        if (k >= held.size() || !same_finding(held[k], f))
            std::abort();
        ++k;
    }
    if (other != kept.others.size() || mismatch != kept.mismatches.size())
        std::abort();
    return 0;
}
