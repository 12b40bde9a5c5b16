/*
 * Finds a free name for an entry whose name is taken by counting up a number in it.
 * SplitNumberedName picks the digit run a name ends with, or a " - (" and ")" frame around 0 when
 * there is none. SplitExtension keeps the extension out of the count, FindFreeName tries the next
 * 1000 numbers against a caller's test, and MakeUniquePath supplies that test with a Stat in
 * target's folder.
 */
#include "exec/UniquePath.h"

#include "platform/Path.h"

namespace kv {

namespace {

constexpr int kCandidates = 1000;
// The largest number that can still be counted up by every candidate.
constexpr int64_t kLargestNumber = INT64_MAX - kCandidates;

bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// ASCII letters, and every byte of a multi-byte UTF-8 sequence: names of any
// script count as letters without decoding them.
bool IsLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

}  // namespace

bool SplitNumberedName(std::string_view name, std::string* prefix, int64_t* number,
                       std::string* suffix) {
    // Skips trailing non-digits: end becomes one past the last digit, and 0 means the name holds
    // no digit.
    size_t end = name.size();
    while (end > 0 && !IsDigit(static_cast<unsigned char>(name[end - 1]))) --end;
    bool numbered = end > 0;
    // Only non-letters may follow the run: "photo (3)" keeps ")" as suffix and splits into "photo
    // (", 3, ")", while "v2beta" has letters after the 2 and is not numbered.
    for (size_t i = end; numbered && i < name.size(); ++i) {
        if (IsLetter(static_cast<unsigned char>(name[i]))) numbered = false;
    }
    size_t begin = end;
    while (begin > 0 && IsDigit(static_cast<unsigned char>(name[begin - 1]))) --begin;
    int64_t value = 0;
    for (size_t i = begin; numbered && i < end; ++i) {
        const int digit = name[i] - '0';
        // Stops before value * 10 + digit would pass kLargestNumber, so a long run falls back to
        // the unnumbered form instead of wrapping.
        if (value > (kLargestNumber - digit) / 10)
            numbered = false;
        else
            value = value * 10 + digit;
    }
    if (!numbered) {
        *prefix = std::string(name) + " - (";
        *number = 0;
        *suffix = ")";
        return false;
    }
    *prefix = std::string(name.substr(0, begin));
    *number = value;
    *suffix = std::string(name.substr(end));
    return true;
}

bool FindFreeName(std::string_view base, std::string_view extension,
                  const std::function<bool(const std::string&)>& isFree, std::string* freeName) {
    if (base.empty()) return false;
    std::string prefix, suffix;
    int64_t number = 0;
    // The result is not needed, since the fallback form counts up too: "notes" gives "notes -
    // (1)", "notes - (2)", and so on.
    SplitNumberedName(base, &prefix, &number, &suffix);
    for (int i = 1; i <= kCandidates; ++i) {
        std::string candidate = prefix + std::to_string(number + i) + suffix;
        if (!extension.empty()) {
            candidate += '.';
            candidate += extension;
        }
        if (isFree(candidate)) {
            *freeName = std::move(candidate);
            return true;
        }
    }
    return false;
}

void SplitExtension(std::string_view fileName, std::string_view* base,
                    std::string_view* extension) {
    const size_t dot = fileName.rfind('.');
    // Splits only when a non-dot comes before the last dot; for ".profile" the text before it is
    // empty, so the whole name stays base.
    const bool split = dot != std::string_view::npos &&
                       fileName.substr(0, dot).find_first_not_of('.') != std::string_view::npos;
    *base = split ? fileName.substr(0, dot) : fileName;
    *extension = split ? fileName.substr(dot + 1) : std::string_view();
}

bool MakeUniquePath(IFileSystem& fs, const std::string& target, std::string* freePath) {
    const std::string folder = path::Parent(target);
    const std::string fileName = path::FileName(target);
    std::string_view name, extension;
    SplitExtension(fileName, &name, &extension);
    if (folder.empty()) return false;

    std::string freeName;
    // Only a candidate the file system reports as missing is taken.
    auto missing = [&](const std::string& candidate) {
        FileInfo info;
        // A Stat that fails for another reason, such as denied permission, leaves the candidate
        // counted as taken.
        return fs.Stat(path::Join(folder, candidate), &info).IsNotFound();
    };
    if (!FindFreeName(name, extension, missing, &freeName)) return false;
    *freePath = path::Join(folder, freeName);
    return true;
}

}  // namespace kv
