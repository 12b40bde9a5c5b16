#include "rename/TimeFormat.h"

#include "rename/Utf8Text.h"

namespace kv {

namespace {

constexpr std::string_view kPlain = "aAbBcCdDeFgGhHIjmMnprRStTuUVwWxXyYzZ%";
constexpr std::string_view kWithE = "cCxXyY";
constexpr std::string_view kWithO = "deHImMSuUVwWy";

// Length of the conversion that starts with the "%" at format[i], or 0 when it
// is not one the C standard defines.
size_t ConversionLength(std::string_view format, size_t i) {
    if (i + 1 >= format.size()) return 0;
    const char c = format[i + 1];
    if (c == 'E' || c == 'O') {
        if (i + 2 >= format.size()) return 0;
        const std::string_view allowed = c == 'E' ? kWithE : kWithO;
        return allowed.find(format[i + 2]) != std::string_view::npos ? 3 : 0;
    }
    return kPlain.find(c) != std::string_view::npos ? 2 : 0;
}

}  // namespace

bool CTimeFormat::IsValid(std::string_view format) {
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        const size_t length = ConversionLength(format, i);
        if (length == 0) return false;
        i += length - 1;
    }
    return true;
}

std::string CTimeFormat::Format(std::string_view format, std::time_t moment) {
    if (!IsValid(format)) return {};
    // The reentrant conversion: renames run on worker threads, and
    // std::localtime shares one buffer between all callers.
    std::tm local{};
    if (localtime_r(&moment, &local) == nullptr) return {};
    return Format(format, local);
}

std::string CTimeFormat::Format(std::string_view format, const std::tm& local) {
    if (!IsValid(format)) return {};
    std::string out;
    size_t i = 0;
    while (i < format.size()) {
        const size_t percent = format.find('%', i);
        out.append(format.substr(i, percent == std::string_view::npos ? format.npos : percent - i));
        if (percent == std::string_view::npos) break;
        const size_t length = ConversionLength(format, percent);
        const std::string conversion(format.substr(percent, length));
        char piece[256];
        // 0 is also the answer for a conversion whose text is empty.
        const size_t written = std::strftime(piece, sizeof piece, conversion.c_str(), &local);
        out.append(piece, written);
        i = percent + length;
    }
    if (CUtf8Text::Decode(out).size() > kMaxLength) return {};
    return out;
}

}  // namespace kv
