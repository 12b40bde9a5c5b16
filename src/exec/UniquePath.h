#pragma once
// The free-name search used when a file or folder would land on a name that
// is already taken (SHRINK lifting a file, RENAME giving a new name): a
// number in the name is counted up ("photo (3).jpg" -> "photo (4).jpg"), and
// a name without one gets " - (1)", " - (2)", ... before its extension.
// Names are UTF-8; any byte of a multi-byte sequence counts as part of a
// letter, so a number followed by letters of any script is not counted up.
// Free functions without state; safe to call from any thread (the file
// system calls are as safe as the IFileSystem given).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/FileSystem.h"

namespace kv {

// Splits a name (without its extension) around its last run of decimal
// digits when no letter follows that run: "IMG_0012" -> "IMG_", 12, "".
// Returns true in that case. Otherwise (no digits, letters after the last
// run, or a run too long to count up) returns false with prefix = name +
// " - (", number = 0 and suffix = ")".
bool SplitNumberedName(std::string_view name, std::string* prefix, int64_t* number,
                       std::string* suffix);

// The numbered variants of a name split into base and extension, in order:
// prefix + (number + i) + suffix, followed by "." + extension when there is
// one, for i = 1..1000 (see SplitNumberedName). The first variant for which
// isFree holds goes to *freeName; false when none of them is free or base is
// empty. Lets a caller judge freedom by more than one path, as name
// encryption does for a plain name and its encrypted form.
bool FindFreeName(std::string_view base, std::string_view extension,
                  const std::function<bool(const std::string&)>& isFree, std::string* freeName);

// Splits a file name into the part that is counted up and its extension:
// the text after the last '.', unless only dots come before that dot. A
// hidden name such as ".profile" is all base, since its dot starts the name
// rather than an extension (".config.json" is ".config" and "json").
void SplitExtension(std::string_view fileName, std::string_view* base, std::string_view* extension);

// Finds a path that does not exist for target, whose own name is taken:
// folder + prefix + (number + i) + suffix + "." + extension for i = 1..1000,
// the first candidate that does not exist, with the name split as
// SplitExtension does (".profile" -> ".profile - (1)"). False when target
// has no folder or no name, or when all 1000 candidates exist. Only a
// candidate the file system reports as missing is taken.
bool MakeUniquePath(IFileSystem& fs, const std::string& target, std::string* freePath);

}  // namespace kv
