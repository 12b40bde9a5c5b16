#include "filter/WildcardPattern.h"

#include <cstdint>

#include "text/Utf8.h"

namespace kv {

namespace {

// Names are matched on code points; bytes that are not valid UTF-8 count as
// one unit each.
std::u32string Decode(std::string_view s) {
    return CUtf8::Decode(s);
}

char32_t FoldAscii(char32_t c) {
    return (c >= U'a' && c <= U'z') ? c - U'a' + U'A' : c;
}

bool Same(char32_t a, char32_t b, bool caseSensitive) {
    return caseSensitive ? a == b : FoldAscii(a) == FoldAscii(b);
}

// Whether name holds literal at position p.
bool LiteralAt(const std::u32string& name, size_t p, const std::u32string& literal,
               bool caseSensitive) {
    if (literal.size() > name.size() - p) return false;
    for (size_t k = 0; k < literal.size(); ++k) {
        if (!Same(name[p + k], literal[k], caseSensitive)) return false;
    }
    return true;
}

}  // namespace

bool CWildcardPattern::Compile(std::string_view text) {
    tokens_.clear();
    compiled_.clear();

    if (text.find_first_of("?*") == std::string_view::npos) {
        tokens_.emplace_back(text);
        compiled_.push_back(Token{Kind::kLiteral, Decode(text)});
        return !text.empty();
    }

    // "?" and "*" are single bytes that never occur inside a multi-byte
    // UTF-8 sequence, so scanning bytes splits at the right places.
    std::string literal;
    const auto flushLiteral = [&] {
        if (literal.empty()) return;
        compiled_.push_back(Token{Kind::kLiteral, Decode(literal)});
        tokens_.push_back(std::move(literal));
        literal.clear();
    };
    char previous = '\0';
    for (char c : text) {
        if (c == '?') {
            flushLiteral();
            tokens_.emplace_back("?");
            compiled_.push_back(Token{Kind::kAny, {}});
        } else if (c == '*') {
            flushLiteral();
            if (previous != '*') {
                tokens_.emplace_back("*");
                compiled_.push_back(Token{Kind::kStar, {}});
            }
        } else {
            literal.push_back(c);
        }
        previous = c;
    }
    flushLiteral();
    return true;
}

bool CWildcardPattern::Matches(std::string_view nameText, bool caseSensitive) const {
    if (compiled_.empty()) return false;
    // An empty exact-name pattern (an empty filter piece) matches nothing.
    if (compiled_.size() == 1 && compiled_[0].kind == Kind::kLiteral && compiled_[0].text.empty())
        return false;

    const std::u32string name = Decode(nameText);
    const size_t n = name.size();
    const size_t count = compiled_.size();

    // Greedy scan with one retry point: the most recent star. On a mismatch
    // that star takes one more character and the tokens after it are tried
    // again. Earlier stars never need revisiting: whatever a later star's
    // retries cannot place, no larger share for an earlier star can either,
    // so this explores every way of matching in O(name x pattern) steps.
    bool haveRetry = false;
    size_t retryToken = 0;  // token after the star
    size_t retryPos = 0;    // where the star's run currently ends

    size_t t = 0;
    size_t p = 0;
    for (;;) {
        bool failed = false;
        if (t == count) {
            if (p == n) return true;
            failed = true;
        } else {
            const Token& token = compiled_[t];
            switch (token.kind) {
                case Kind::kStar:
                    if (t + 1 == count) return true;  // the star takes the rest
                    haveRetry = true;
                    retryToken = t + 1;
                    retryPos = p;
                    ++t;
                    break;
                case Kind::kAny:
                    if (p >= n) {
                        failed = true;
                    } else {
                        ++p;
                        ++t;
                    }
                    break;
                case Kind::kLiteral:
                    if (p <= n && LiteralAt(name, p, token.text, caseSensitive)) {
                        p += token.text.size();
                        ++t;
                    } else {
                        failed = true;
                    }
                    break;
            }
        }
        if (!failed) continue;
        if (!haveRetry || retryPos >= n) return false;
        ++retryPos;
        p = retryPos;
        t = retryToken;
    }
}

}  // namespace kv
