// The renaming templates and the reference template of a RENAME job, parsed
// from the input and applied to old names from the input, as a run does:
// first byte = switches, then lines: name template, extension template,
// reference template, and up to eight old names. Parsing and generating never
// fail badly; a match fills one group per wildcard, and its literals and
// groups make up the name; and from valid UTF-8
// templates and names the new name is valid UTF-8 (case conversion and the
// matcher work on whole code points).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "rename/RenamingTemplate.h"
#include "rename/UnicodeChar.h"
#include "rename/Utf8Text.h"
#include "rename/WildcardGroupPattern.h"

namespace {

bool IsValidUtf8(std::string_view text) {
    for (char32_t c : kv::CUtf8Text::Decode(text)) {
        if (c >= kv::CUtf8Text::kInvalidByteBase) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t switches = data[0];
    const std::vector<std::string_view> fields =
        kv::fuzz::SplitFields(kv::fuzz::AsText(data + 1, size - 1), "\n", 4);
    const std::string_view nameTemplate = fields[0];
    const std::string_view extensionTemplate = fields[1];
    const std::string_view reference = fields[2];
    const std::vector<std::string_view> names = kv::fuzz::SplitFields(fields[3], "\n", 8);

    kv::CRenamingTemplate::IsValidTemplate(nameTemplate, false);
    kv::CRenamingTemplate::IsValidTemplate(extensionTemplate, true);
    kv::CRenamingTemplate::IsValidReference(reference);

    kv::CRenamingTemplate renamer;
    // A fixed moment keeps every input deterministic.
    renamer.SetClock(
        [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); });
    const bool useReference = (switches & 4) != 0;
    if (!renamer.Configure((switches & 1) != 0, (switches & 2) != 0, useReference,
                           (switches & 8) != 0, nameTemplate, extensionTemplate, reference))
        return 0;
    renamer.SetSerialOffset(switches >> 4);
    const bool utf8 = IsValidUtf8(nameTemplate) && IsValidUtf8(extensionTemplate) &&
                      (!useReference || IsValidUtf8(reference));
    for (std::string_view name : names) {
        std::string newName;
        const auto outcome = renamer.GenerateName(name, &newName);
        if (outcome != kv::CRenamingTemplate::NO_NAME && utf8 && IsValidUtf8(name))
            kv::fuzz::Check(IsValidUtf8(newName), "a new name from UTF-8 is not UTF-8", newName);
        if (outcome == kv::CRenamingTemplate::NEW_NAME)
            kv::fuzz::Check(!newName.empty(), "an empty new name", name);
        if (outcome == kv::CRenamingTemplate::EMPTY_BASE)
            kv::fuzz::Check(newName.size() > 1 && newName[0] == '.',
                            "an empty base that is not one", newName);
    }
    renamer.GetSerialUsed();
    renamer.Reset();

    kv::CWildcardGroupPattern pattern;
    if (pattern.SetPattern(reference)) {
        for (std::string_view name : names) {
            if (!pattern.Match(name, (switches & 16) != 0)) continue;
            kv::fuzz::Check(pattern.Groups().size() == static_cast<size_t>(pattern.GroupCount()),
                            "a match did not fill one group per wildcard");
            // The literals and the groups, in the pattern's order, make up the
            // whole name (up to the case of ASCII letters), and a letters or
            // digits group holds only those.
            std::string whole;
            size_t group = 0;
            for (const auto& element : pattern.Elements()) {
                if (element.kind == kv::CWildcardGroupPattern::TEXT) {
                    whole += element.text;
                    continue;
                }
                const std::string& text = pattern.Groups()[group++];
                whole += text;
                if (element.kind == kv::CWildcardGroupPattern::ANY) continue;
                for (char32_t c : kv::CUtf8Text::Decode(text)) {
                    kv::fuzz::Check(element.kind == kv::CWildcardGroupPattern::ALPHA
                                        ? kv::CUnicodeChar::IsLetter(c)
                                        : kv::CUnicodeChar::IsDigit(c),
                                    "a letters or digits group holds something else", text);
                }
            }
            auto fold = [](std::string text) {
                for (char& c : text)
                    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                return text;
            };
            const bool caseSensitive = (switches & 16) != 0;
            kv::fuzz::Check(caseSensitive ? whole == name : fold(whole) == fold(std::string(name)),
                            "the groups and literals do not make up the name", name);
        }
    }
    return 0;
}
