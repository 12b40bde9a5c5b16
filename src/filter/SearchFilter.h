#pragma once
// CSearchFilter limits a job to the files and folders whose bare name matches
// one of several wildcard patterns, given as one text separated by ";"
// ("*.jpg; *.png"). An empty text means no filter; callers test IsActive
// before asking Matches.
//
// Splitting: every piece before a ";" is a pattern, also an empty one; the
// piece after the last ";" only when it is not empty. Blanks (U+0020 only) are
// trimmed from both ends of each piece; tabs and other white space stay. An
// empty piece is a pattern that matches no name.
//
// Thread-safety: SetFilter mutates; the const methods may run concurrently on
// an unchanged filter.

#include <string>
#include <string_view>
#include <vector>

#include "filter/WildcardPattern.h"

namespace kv {

class CSearchFilter {
  public:
    // Replaces the text and recompiles the patterns.
    void SetFilter(std::string_view text);

    // The text is not empty.
    bool IsActive() const { return !text_.empty(); }

    // True when at least one pattern matches the whole name. An inactive
    // filter has no usable pattern and answers false.
    bool Matches(std::string_view name, bool caseSensitive = false) const;

    const std::string& Text() const { return text_; }
    const std::vector<CWildcardPattern>& Patterns() const { return patterns_; }

  private:
    std::string text_;
    std::vector<CWildcardPattern> patterns_;
};

}  // namespace kv
