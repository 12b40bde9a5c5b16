// Measures loading a work-queue file: reading it, parsing it and reading the
// text of every field of every item, as the queue loader does. Prints the best
// of several runs.
//
// Usage: kv_bench_xml_parse [--items N] [--runs R] [PATH]
// When PATH names an existing file it is loaded as it is. Otherwise a queue of
// N items (default 200000) is generated with the writer's layout and saved to
// PATH (default $TMPDIR/kv_bench_queue.xml), where it is left so that other
// tools can load the same bytes.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "xml/XmlDocument.h"

namespace {

using Clock = std::chrono::steady_clock;

// Converts the steady-clock difference to fractional milliseconds, so the printed timings keep
// sub-millisecond resolution.
double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Builds the queue in memory: a root "queue" with one "items" child that holds one "item" per
// index, each with nine text fields, then returns the saved text. Items are grouped 1000 to a
// folder, so index 1234 gets id 1235, parent 2, and source and target paths under folder_01 ending
// in file_001234.bin.
std::string Generate(size_t items) {
    kv::CXMLDocument doc;
    kv::CXMLElement* queue = doc.AddElement(nullptr, "", "", "queue");
    doc.SetRoot(queue);
    kv::CXMLElement* list = doc.AddElement(queue, "", "", "items");
    // snprintf never writes past these 128 bytes; it truncates instead, and both path patterns
    // stay far below that length for indexes of ordinary size.
    char path[128];
    for (size_t i = 0; i < items; ++i) {
        kv::CXMLElement* item = doc.AddElement(list, "", "", "item");
        const size_t folder = i / 1000;
        doc.AddTextElement(item, "", "", "id", std::to_string(i + 1));
        doc.AddTextElement(item, "", "", "parent", std::to_string(folder + 1));
        std::snprintf(path, sizeof path, "/home/user/data/folder_%02zu/file_%06zu.bin",
                      folder % 100, i);
        doc.AddTextElement(item, "", "", "source", path);
        doc.AddTextElement(item, "", "", "state", "NEW");
        doc.AddTextElement(item, "", "", "operation", "COPY");
        std::snprintf(path, sizeof path, "/media/backup/data/folder_%02zu/file_%06zu.bin",
                      folder % 100, i);
        doc.AddTextElement(item, "", "", "target", path);
        // total runs from 4096 to 9095 and sequence cycles through 0..63, so the numeric fields
        // have varied widths.
        doc.AddTextElement(item, "", "", "total", std::to_string(4096 + i % 5000));
        doc.AddTextElement(item, "", "", "sequence", std::to_string(i % 64));
        doc.AddTextElement(item, "", "", "flags", "1");
    }
    std::string text;
    doc.Save(text);
    return text;
}

// Reads the whole file in binary mode, taking its size by seeking to the end. A negative ftell
// result gives an empty buffer. Returns true only when the number of bytes read equals that size.
bool ReadFile(const std::string& path, std::string& out) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    out.resize(size > 0 ? static_cast<size_t>(size) : 0);
    const size_t got = std::fread(out.data(), 1, out.size(), file);
    std::fclose(file);
    return got == out.size();
}

// Returns false when the open fails, when fewer bytes than the text holds were written, or when
// fclose fails. The file is closed even when the write falls short.
bool WriteFile(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && ok;
}

// The from_chars result is ignored, so text without leading digits (empty, "NEW") and out-of-range
// text both leave 0, and "12x" gives 12.
uint64_t ParseNumber(std::string_view text) {
    uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// A per-run result: items counts the item elements seen, and checksum depends on every field that
// was read, so each run gives an observable result that can be compared with other runs.
struct LoadResult {
    size_t items = 0;
    uint64_t checksum = 0;
};

// What the queue loader does with a file: read it, parse it, and for every
// item read each field's text (numbers converted, strings copied).
bool Load(const std::string& path, LoadResult& result) {
    std::string text;
    if (!ReadFile(path, text)) return false;
    kv::CXMLDocument doc;
    if (!doc.Parse(text)) return false;
    constexpr std::string_view kXml = kv::CXMLDocument::kXmlNamespace;
    // A root without an "items" child fails the whole load.
    const kv::CXMLElement* items = doc.FindChild(doc.Root(), kXml, "items");
    if (items == nullptr) return false;

    // Names are resolved once to integer ids, so the loop over every field compares integers
    // rather than strings.
    const int xmlNs = doc.FindName(kXml);
    const int itemName = doc.FindName("item");
    const int source = doc.FindName("source");
    const int target = doc.FindName("target");
    const int state = doc.FindName("state");
    const int operation = doc.FindName("operation");
    std::string sourceText;
    std::string targetText;
    for (const kv::CXMLElement* item = items->FirstChildElement(); item != nullptr;
         item = item->NextElement()) {
        // Children that are not an "item" in that namespace are skipped and not counted.
        if (item->LocalName() != itemName || item->Namespace() != xmlNs) continue;
        ++result.items;
        for (const kv::CXMLElement* field = item->FirstChildElement(); field != nullptr;
             field = field->NextElement()) {
            std::string_view value;  // stays empty when the field has no text
            kv::CXMLDocument::GetTextView(field, value);
            const int name = field->LocalName();
            // Each field adds to the checksum: source and target add their length, state and
            // operation add their first byte, and every other field (id, parent, total, sequence,
            // flags) is parsed as a number.
            if (name == source) {
                // Copying into strings declared outside the loop reproduces the loader's string
                // copies while reusing their capacity from item to item.
                sourceText.assign(value);
                result.checksum += sourceText.size();
            } else if (name == target) {
                targetText.assign(value);
                result.checksum += targetText.size();
            } else if (name == state || name == operation) {
                result.checksum += value.empty() ? 0 : static_cast<unsigned char>(value[0]);
            } else {
                result.checksum += ParseNumber(value);
            }
        }
    }
    return true;
}

void Usage() {
    std::fprintf(stderr, "usage: kv_bench_xml_parse [--items N] [--runs R] [PATH]\n");
}

}  // namespace

// Exit codes: 2 for bad arguments, 1 when the file cannot be written or loaded, 0 otherwise.
int main(int argc, char** argv) {
    size_t items = 200000;
    int runs = 5;
    std::string path;
    // --items and --runs consume the next argument; the first argument not starting with '-'
    // becomes PATH. A second path, an option without a value, or any other dash argument prints
    // the usage.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--items" && i + 1 < argc) {
            // strtoull gives 0 for non-numeric text, which generates a queue with no items; atoi
            // likewise gives 0 for runs, which the check below raises to 1.
            items = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (!arg.empty() && arg[0] != '-' && path.empty()) {
            path = arg;
        } else {
            Usage();
            return 2;
        }
    }
    if (runs < 1) runs = 1;
    if (path.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kv_bench_queue.xml";
    }

    // Generation happens only when nothing exists at the path, so an existing file is loaded as it
    // is whatever --items says. The timing covers building and saving to text, not the disk write.
    if (!std::filesystem::exists(path)) {
        const auto start = Clock::now();
        const std::string text = Generate(items);
        const double ms = MillisecondsSince(start);
        if (!WriteFile(path, text)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("generated: %zu items, build+save %.1f ms\n", items, ms);
    }

    // Every run loads the file anew. best keeps the fastest run, and result keeps the counts of
    // the last run.
    double best = 0;
    LoadResult result;
    for (int run = 0; run < runs; ++run) {
        LoadResult current;
        const auto start = Clock::now();
        if (!Load(path, current)) {
            std::fprintf(stderr, "cannot load %s\n", path.c_str());
            return 1;
        }
        const double ms = MillisecondsSince(start);
        if (run == 0 || ms < best) best = ms;
        result = current;
    }
    std::printf("file: %s (%ju bytes)\n", path.c_str(),
                static_cast<uintmax_t>(std::filesystem::file_size(path)));
    std::printf("items: %zu checksum: %ju\n", result.items,
                static_cast<uintmax_t>(result.checksum));
    std::printf("parse_ms: %.1f\n", best);
    return 0;
}
