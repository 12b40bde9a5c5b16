#include "rename/WildcardGroupPattern.h"

#include <cstdint>
#include <unordered_set>

#include "rename/UnicodeChar.h"
#include "rename/Utf8Text.h"

namespace kv {

namespace {

using Kind = CWildcardGroupPattern::PatternElementKind;

char32_t FoldAscii(char32_t c) {
    return (c >= U'A' && c <= U'Z') ? c + 0x20 : c;
}

// The character tests of the matcher over one decoded name. Positions are
// character indexes from 0 to size.
class Subject {
  public:
    Subject(const std::u32string& chars, bool caseSensitive)
        : s_(chars), size_(chars.size()), caseSensitive_(caseSensitive) {}

    size_t size() const { return size_; }

    bool IsOf(Kind kind, size_t p) const {
        if (p >= size_) return false;
        return kind == Kind::ALPHA ? CUnicodeChar::IsLetter(s_[p]) : CUnicodeChar::IsDigit(s_[p]);
    }

    // p is inside the name and the n characters from p are all of the kind
    // (n may be 0).
    bool AllOf(Kind kind, size_t p, size_t n) const {
        if (p >= size_ || n > size_ - p) return false;
        for (size_t k = 0; k < n; ++k) {
            if (!IsOf(kind, p + k)) return false;
        }
        return true;
    }

    // The first position at or after p where n characters of the kind begin.
    bool FindRun(Kind kind, size_t p, size_t n, size_t* found) const {
        size_t run = 0;
        for (size_t q = p; q < size_; ++q) {
            run = IsOf(kind, q) ? run + 1 : 0;
            if (run == n) {
                *found = q + 1 - n;
                return true;
            }
        }
        return false;
    }

    bool TextAt(size_t p, const std::u32string& t) const {
        if (p >= size_ || t.size() > size_ - p) return false;
        for (size_t k = 0; k < t.size(); ++k) {
            const char32_t a = s_[p + k];
            const char32_t b = t[k];
            if (caseSensitive_ ? a != b : FoldAscii(a) != FoldAscii(b)) return false;
        }
        return true;
    }

    bool FindText(size_t p, const std::u32string& t, size_t* found) const {
        for (size_t q = p; q < size_; ++q) {
            if (TextAt(q, t)) {
                *found = q;
                return true;
            }
        }
        return false;
    }

  private:
    const std::u32string& s_;
    size_t size_;
    bool caseSensitive_;
};

// One point of the search: the next element to process, the position in the
// name, the wildcard whose end is still open (if any), the length that the
// element resolving it must use, and where that wildcard began.
struct State {
    size_t element;
    size_t pos;
    bool pending;
    Kind pendingKind;
    size_t length;
    size_t wildcardStart;
};

// Whether the search from a state succeeds depends only on these fields (the
// wildcard start feeds captures alone), so a state seen before, which did not
// lead to a match, need not be searched again.
struct StateKey {
    size_t element;
    size_t pos;
    size_t length;
    bool operator==(const StateKey&) const = default;
};

struct StateKeyHash {
    size_t operator()(const StateKey& k) const {
        uint64_t h = k.element;
        h = h * 0x9E3779B97F4A7C15ull + k.pos;
        h = h * 0x9E3779B97F4A7C15ull + k.length;
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

struct Capture {
    size_t start = 0;
    size_t length = 0;
};

}  // namespace

bool CWildcardGroupPattern::SetPattern(std::string_view text) {
    pattern_.clear();
    elements_.clear();
    literals_.clear();
    group_count_ = 0;
    groups_.clear();

    const auto fail = [&] {
        elements_.clear();
        literals_.clear();
        group_count_ = 0;
        return false;
    };
    const auto addText = [&](std::string_view literal) {
        if (literal.empty()) return;
        elements_.push_back(Element{Kind::TEXT, std::string(literal)});
        literals_.push_back(CUtf8Text::Decode(literal));
    };

    if (text.empty()) return false;
    size_t at = 0;
    for (;;) {
        const size_t open = text.find('<', at);
        addText(text.substr(at, open == std::string_view::npos ? text.npos : open - at));
        if (open == std::string_view::npos) break;
        const size_t close = text.find('>', open + 1);
        if (close == std::string_view::npos || close != open + 2) return fail();
        Kind kind;
        switch (text[open + 1]) {
            case '*':
                kind = Kind::ANY;
                break;
            case '&':
                kind = Kind::ALPHA;
                break;
            case '#':
                kind = Kind::DIGITS;
                break;
            default:
                return fail();
        }
        if (!elements_.empty()) {
            const Kind before = elements_.back().kind;
            if (before == kind || (kind == Kind::ANY && before != Kind::TEXT)) return fail();
        }
        elements_.push_back(Element{kind, {}});
        literals_.emplace_back();
        ++group_count_;
        at = close + 1;
    }
    pattern_ = text;
    return true;
}

bool CWildcardGroupPattern::Match(std::string_view nameText, bool caseSensitive) {
    groups_.clear();
    const CUtf8Text name(nameText);
    const Subject s(name.Chars(), caseSensitive);
    const size_t size = s.size();
    const size_t count = elements_.size();

    std::vector<Capture> captures(count);
    std::vector<State> choices;
    std::unordered_set<StateKey, StateKeyHash> seen;

    State st{0, 0, false, Kind::TEXT, 1, 0};
    for (;;) {
        bool failed = false;
        if (st.element == count) {
            if (st.pos == size) break;
            failed = true;
        } else if (!seen.insert(StateKey{st.element, st.pos, st.length}).second) {
            failed = true;
        } else {
            const size_t i = st.element;
            const Kind kind = elements_[i].kind;
            const bool last = i + 1 == count;
            // Resolves the pending wildcard: it ends at `end`.
            const auto closePending = [&](size_t end) {
                captures[i - 1] = Capture{st.wildcardStart, end - st.wildcardStart};
                st.pending = false;
            };
            const auto push = [&](size_t pos, Kind pendingKind, size_t length) {
                choices.push_back(State{i, pos, true, pendingKind, length, st.wildcardStart});
            };

            if (kind == Kind::TEXT) {
                const std::u32string& t = literals_[i];
                if (!st.pending) {
                    if (s.TextAt(st.pos, t)) {
                        captures[i] = Capture{st.pos, t.size()};
                        st.pos += t.size();
                    } else {
                        failed = true;
                    }
                } else {
                    // The pending wildcard reaches the first occurrence of the
                    // text; a later occurrence is the alternative.
                    const Kind wild = st.pendingKind;
                    size_t q;
                    if (!s.FindText(st.pos, t, &q) ||
                        (wild != Kind::ANY && !s.AllOf(wild, st.pos, q - st.pos))) {
                        failed = true;
                    } else {
                        size_t q2;
                        if (s.FindText(q + 1, t, &q2) &&
                            (wild == Kind::ANY || s.AllOf(wild, q, q2 - q))) {
                            push(q2, wild, 1);
                        }
                        closePending(q);
                        captures[i] = Capture{q, t.size()};
                        st.pos = q + t.size();
                    }
                }
            } else if (!st.pending) {
                if (!last) {
                    st.pending = true;
                    st.pendingKind = kind;
                    st.wildcardStart = st.pos;
                } else if (kind == Kind::ANY || s.AllOf(kind, st.pos, size - st.pos)) {
                    // A last wildcard takes the rest of the name.
                    captures[i] = Capture{st.pos, size - st.pos};
                    st.pos = size;
                } else {
                    failed = true;
                }
            } else {
                // A letter or digit run right after an open wildcard: it starts
                // at the first run of the required length; the alternatives are
                // a longer run at the same place, or (after "<*>") a start one
                // character further on.
                const Kind wild = st.pendingKind;
                size_t q;
                if (!s.FindRun(kind, st.pos, st.length, &q) ||
                    (wild != Kind::ANY && !s.AllOf(wild, st.pos, q - st.pos))) {
                    failed = true;
                } else {
                    const size_t end = q + st.length;
                    size_t q2;
                    if (s.IsOf(kind, end)) {
                        push(q, wild, st.length + 1);
                    } else if (wild == Kind::ANY && s.FindRun(kind, q + 1, 1, &q2)) {
                        push(q2, wild, 1);
                    }
                    closePending(q);
                    captures[i] = Capture{q, st.length};
                    st.pos = end;
                }
            }
            if (!failed) {
                ++st.element;
                st.length = 1;
            }
        }
        if (failed) {
            if (choices.empty()) return false;
            st = choices.back();
            choices.pop_back();
        }
    }

    for (size_t i = 0; i < count; ++i) {
        if (elements_[i].kind == Kind::TEXT) continue;
        groups_.emplace_back(name.Slice(captures[i].start, captures[i].length));
    }
    return true;
}

bool CWildcardGroupPattern::GetGroup(int index, std::string* out) const {
    if (index < 0 || static_cast<size_t>(index) >= groups_.size()) {
        out->clear();
        return false;
    }
    *out = groups_[static_cast<size_t>(index)];
    return true;
}

}  // namespace kv
