/*
 * Keeps the English texts in one constant table keyed by resource id. Once a translator is set, it
 * also keeps a second table of the same length whose slot i holds the text for kTexts[i]. Both
 * lookups scan from the front, so the table's order does not matter and, of two equal ids, the
 * first wins. FormatText then fills a looked-up text's placeholders from a typed argument list
 * without ever reading past it.
 */
#include "jobs/StringTable.h"

#include <array>
#include <utility>

namespace kv {

namespace {

// Ids are not in ascending order and need not be, since every lookup scans from the front.
constexpr std::pair<int, std::string_view> kTexts[] = {
    {12, "Source path"},
    {13, "Target path"},
    {14, "Backup driver"},
    {15, "Finished Files"},
    {16, "Time left"},
    {17, "Percent"},
    {18, "Completed size"},
    {19, "Status"},
    {20, "New"},
    {21, "Scheduled"},
    {22, "Finished"},
    {23, "Failed"},
    {24, "Paused"},
    {25, "Running"},
    {26, "Total size"},
    {33, "Copy"},
    {34, "Move"},
    {35, "Delete"},
    {36, "Total %d files or folders."},
    {37, "%d sec"},
    {38, "%d min"},
    {39, "%d min %d sec"},
    {40, "%s %d files, %d folders"},
    {43, "Last file"},
    {44, "Last error"},
    {45, "%s %d files, %d folders; %d errors"},
    {46, "%s %d files, %d folders; Delete %d files, %d folders"},
    {47, "Calculating total size..."},
    {54, "Clean"},
    {55, "Processed / Total Files"},
    {56, "%d / %d"},
    {58, "Shrink"},
    {60, "Encrypt"},
    {61, "Decrypt"},
    {67, "Rename"},
    {77, "%s %d files, %d folders; Delete %d files, %d folders; %d errors"},
    {80, "Compress"},
    {84, "Decompress"},
    {86, "%s %d files"},
    {87, "Encrypt File Name"},
    {88, "Decrypt File Name"},
    // Verification after copy: the files found equal to their sources.
    {120, "%d verified"},
    // The state of a finished job whose run counted failed items.
    {140, "Finished with errors"},
    // The state of a job stopped with conflicts set aside for the user.
    {130, "%d decisions waiting"},
    // The same for a single conflict: English needs its singular.
    {131, "1 decision waiting"},
    // The operation shown for a job that puts back another job's changes.
    {141, "Undo"},
};

constexpr size_t kTextCount = sizeof(kTexts) / sizeof(kTexts[0]);

// The translated table, parallel to kTexts; used while translated is set.
struct TranslatedTexts {
    std::array<std::string, kTextCount> texts;
    bool translated = false;
};

// A function-local static is built on first use, so it exists before any lookup whatever order the
// program initialises its files in.
TranslatedTexts& Translated() {
    static TranslatedTexts table;
    return table;
}

}  // namespace

std::string_view EnglishStringText(int id) {
    for (const auto& [textId, text] : kTexts) {
        if (textId == id) return text;
    }
    return {};
}

std::string_view StringText(int id) {
    const TranslatedTexts& table = Translated();
    for (size_t i = 0; i < kTextCount; ++i) {
        if (kTexts[i].first == id) {
            // The view points into table.texts, so it stays valid only until SetStringTranslator
            // fills that slot again.
            return table.translated ? std::string_view(table.texts[i]) : kTexts[i].second;
        }
    }
    return {};
}

void SetStringTranslator(const StringTranslator& translate) {
    TranslatedTexts& table = Translated();
    // This is cleared first, so if translate throws part way the half-filled table is never served
    // and lookups give English.
    table.translated = false;
    if (!translate) return;
    for (size_t i = 0; i < kTextCount; ++i) {
        std::string text = translate(kTexts[i].first, kTexts[i].second);
        table.texts[i] = text.empty() ? std::string(kTexts[i].second) : std::move(text);
    }
    table.translated = true;
}

std::string FormatText(std::string_view format, std::initializer_list<FormatArg> args) {
    std::string out;
    out.reserve(format.size() + 16 * args.size());
    auto next = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        // A '%' as the last character has no conversion after it and is copied as it is.
        if (c != '%' || i + 1 == format.size()) {
            out.push_back(c);
            continue;
        }
        const char conversion = format[i + 1];
        if (conversion == '%') {
            out.push_back('%');
            ++i;
        } else if (conversion == 'd' || conversion == 's') {
            ++i;
            if (next == args.end()) continue;
            const FormatArg& arg = *next++;
            // A number is written for either placeholder but a text only for "%s", so "%d" given a
            // text writes nothing and still uses up that argument. For example, "%d / %d" with {3,
            // 10} gives "3 / 10", and with {3} gives "3 / ".
            if (const int64_t* number = std::get_if<int64_t>(&arg)) {
                out += std::to_string(*number);
            } else if (conversion == 's') {
                out += std::get<std::string_view>(arg);
            }
        } else {
            // Any other sequence, such as "%x", keeps its '%' here, and the next character is
            // copied on the next pass.
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace kv
