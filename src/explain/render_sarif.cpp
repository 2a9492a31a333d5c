// Findings as one SARIF 2.1.0 log, the interchange format of static
// analysers: a result for each finding, and for each slip a fix for each
// candidate that edits the dump, likeliest first. Written as the findings
// come, so that the log's head leaves before the dump is read to its end.
#include "render.h"

#include "json_text.h"

namespace dumpcheck {

namespace {

// A path as a URI reference: absolute paths as file: URIs, every byte
// outside the unreserved set and '/' percent-encoded.
std::string path_uri(const std::string& path) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string uri = !path.empty() && path[0] == '/' ? "file://" : "";
    for (char c : path) {
        const auto byte = static_cast<uint8_t>(c);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            uri += c;
        } else if (c == '\\') {
            uri += '/'; // a Windows path's separator
        } else {
            uri += '%';
            uri += HEX[byte >> 4];
            uri += HEX[byte & 0xF];
        }
    }
    return uri;
}

std::string region(const text_position& from, const text_position& to) {
    return "{\"startLine\":" + std::to_string(from.line) + ",\"startColumn\":" + std::to_string(from.column) +
           ",\"endLine\":" + std::to_string(to.line) + ",\"endColumn\":" + std::to_string(to.column) + '}';
}

} // namespace

sarif_renderer::sarif_renderer(text_out& out, const std::string& path, const char* version)
    : out_(out), uri_(path_uri(path)) {
    std::string head = "{\"$schema\":\"https://json.schemastore.org/sarif-2.1.0.json\",\"version\":\"2.1.0\","
                       "\"runs\":[{\"tool\":{\"driver\":{\"name\":\"dumpcheck-explain\",\"version\":";
    put_json_string(head, version);
    head += "}},\"columnKind\":\"unicodeCodePoints\",\"results\":[\n";
    out_.write(head);
}

void sarif_renderer::add(const finding& found) {
    static constexpr const char* LEVELS[] = {"error", "warning", "error", "note"};
    std::string json = first_ ? "" : ",\n";
    first_ = false;
    json += "{\"ruleId\":";
    put_json_string(json, found.rule);
    json += ",\"level\":\"";
    json += LEVELS[static_cast<int>(found.kind)];
    json += "\",\"message\":{\"text\":";
    put_json_string(json, found.text);
    json += "},\"locations\":[{\"physicalLocation\":{\"artifactLocation\":{\"uri\":";
    put_json_string(json, uri_);
    json += '}';
    if (found.at.line != 0)
        json += ",\"region\":{\"startLine\":" + std::to_string(found.at.line) +
                ",\"startColumn\":" + std::to_string(found.at.column) + '}';
    json += "}}]";
    std::string fixes;
    for (const candidate& c : found.candidates) {
        if (c.edits.empty())
            continue;
        fixes += fixes.empty() ? "" : ",";
        fixes += "{\"description\":{\"text\":";
        put_json_string(fixes, c.words);
        fixes += "},\"artifactChanges\":[{\"artifactLocation\":{\"uri\":";
        put_json_string(fixes, uri_);
        fixes += "},\"replacements\":[";
        for (size_t k = 0; k < c.edits.size(); ++k) {
            const text_edit& e = c.edits[k];
            fixes += (k == 0 ? "" : ",") + std::string("{\"deletedRegion\":") + region(e.from, e.to);
            if (!e.text.empty()) {
                fixes += ",\"insertedContent\":{\"text\":";
                put_json_string(fixes, e.text);
                fixes += '}';
            }
            fixes += '}';
        }
        fixes += "]}]}";
    }
    if (!fixes.empty())
        json += ",\"fixes\":[" + fixes + ']';
    for (const candidate& c : found.candidates)
        if (c.sets_offset) {
            json += ",\"properties\":{\"offset\":";
            put_json_string(json, format_hex(c.offset & 0xFF, 2));
            json += '}';
            break;
        }
    json += '}';
    out_.write(json);
}

void sarif_renderer::finish() {
    out_.write("\n]}]}\n");
}

} // namespace dumpcheck
