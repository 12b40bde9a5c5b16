#pragma once
// CWildcardPattern is one compiled search-filter pattern, matched against a
// whole bare file or folder name. "?" stands for exactly one character, "*"
// for any run of characters (also none); everything else is literal.
//
// Names and patterns are UTF-8 and are compared by code point: "?" takes a
// whole code point, never one byte of a multi-byte sequence. A byte that does
// not start a valid UTF-8 sequence counts as one character of its own and only
// equals the same byte. Case-insensitive matching folds ASCII a-z only.
//
// Thread-safety: Compile mutates; Matches is const and may run concurrently
// on an unchanged pattern.

#include <string>
#include <string_view>
#include <vector>

namespace kv {

class CWildcardPattern {
  public:
    // Splits text into tokens: "?" and "*" tokens, and literal runs between
    // them; a run of stars gives one "*" token. Text without wildcards is one
    // literal token (an exact name). Returns false when text is empty: the
    // pattern then matches no name.
    bool Compile(std::string_view text);

    // True when the pattern matches the whole name.
    bool Matches(std::string_view name, bool caseSensitive) const;

    // The tokens as compiled, each "?", "*" or a literal run (UTF-8).
    const std::vector<std::string>& Tokens() const { return tokens_; }

  private:
    enum class Kind { kLiteral, kAny, kStar };
    struct Token {
        Kind kind;
        std::u32string text;  // decoded literal
    };

    std::vector<std::string> tokens_;
    std::vector<Token> compiled_;
};

}  // namespace kv
