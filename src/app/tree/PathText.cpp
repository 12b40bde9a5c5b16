/*
 * Converts Linux path bytes to and from QString without loss. Valid UTF-8 is decoded into UTF-16,
 * and each undecodable byte becomes a lone surrogate that QStringToPath maps back to that same
 * byte.
 */
#include "app/tree/PathText.h"

#include <cstdint>

#include "text/Utf8.h"

namespace kv::app {

QString PathToQString(std::string_view bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (size_t i = 0; i < bytes.size();) {
        char32_t cp;
        size_t len = CUtf8::DecodeAt(bytes, i, &cp);
        if (len == 0) {
            // An undecodable byte b becomes U+DC00|b; for example 0xFF becomes U+DCFF, which
            // QStringToPath turns back into 0xFF. Only that one byte is consumed, so decoding
            // starts again at the next byte.
            text.append(QChar(static_cast<char16_t>(0xDC00 | static_cast<uint8_t>(bytes[i]))));
            ++i;
            continue;
        }
        // Code points above U+FFFF need a surrogate pair in UTF-16.
        if (cp >= 0x10000) {
            text.append(QChar(QChar::highSurrogate(cp)));
            text.append(QChar(QChar::lowSurrogate(cp)));
        } else {
            text.append(QChar(static_cast<char16_t>(cp)));
        }
        i += len;
    }
    return text;
}

std::string QStringToPath(const QString& text) {
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t u = text.at(i).unicode();
        // Only this range carries raw bytes back. Any other lone surrogate falls to the last
        // branch and goes to CUtf8::Append as a code point.
        if (u >= 0xDC80 && u <= 0xDCFF) {
            out.push_back(static_cast<char>(u & 0xFF));
        } else if (QChar::isHighSurrogate(u) && i + 1 < text.size() &&
                   QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            CUtf8::Append(QChar::surrogateToUcs4(u, text.at(i + 1).unicode()), &out);
            ++i;
        } else {
            CUtf8::Append(u, &out);
        }
    }
    return out;
}

QString PathForDisplay(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace kv::app
