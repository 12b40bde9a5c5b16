#pragma once
// Paths are byte strings on Linux and need not be valid UTF-8. These helpers
// carry such bytes through Qt's UTF-16 strings without loss where a signal or
// a widget wants a QString: valid UTF-8 is decoded as usual, and each byte
// of an invalid sequence becomes the lone surrogate U+DC80..U+DCFF, which
// QStringToPath turns back into that very byte. PathForDisplay is the lossy
// text for people (U+FFFD for bad bytes). Pure functions; thread-safe.

#include <QString>
#include <string>
#include <string_view>

namespace kv::app {

QString PathToQString(std::string_view bytes);
std::string QStringToPath(const QString& text);
QString PathForDisplay(std::string_view bytes);

}  // namespace kv::app
