#include "exec/WildcardPattern.h"

#include <cstdint>

namespace kv {

namespace {

// Code for a byte that is not part of a valid UTF-8 sequence: outside the
// Unicode range, so it never equals a decoded code point.
constexpr char32_t kInvalidByteBase = 0x110000;

// Decodes one UTF-8 sequence at s[i]; on success stores the code point and
// its length. Rejects truncated, overlong and surrogate sequences and values
// above U+10FFFF.
bool DecodeOne(std::string_view s, size_t i, char32_t* cp, size_t* length) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t lead = byte(i);
    size_t n;
    char32_t value;
    char32_t minimum;
    if (lead < 0x80) {
        *cp = lead;
        *length = 1;
        return true;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return false;
    }
    if (i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
        const uint8_t next = byte(i + k);
        if ((next & 0xC0) != 0x80) return false;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    *cp = value;
    *length = n;
    return true;
}

std::u32string Decode(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        char32_t cp;
        size_t length;
        if (DecodeOne(s, i, &cp, &length)) {
            out.push_back(cp);
            i += length;
        } else {
            out.push_back(kInvalidByteBase + static_cast<uint8_t>(s[i]));
            ++i;
        }
    }
    return out;
}

char32_t FoldAscii(char32_t c) { return (c >= U'a' && c <= U'z') ? c - U'a' + U'A' : c; }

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
    if (compiled_.size() == 1 && compiled_[0].kind == Kind::kLiteral &&
        compiled_[0].text.empty())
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
