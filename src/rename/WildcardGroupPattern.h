#pragma once
// CWildcardGroupPattern is the reference template of a RENAME job: it describes
// the shape of the old names, matches a name against it and serves the pieces
// its wildcards covered as numbered groups to the name and extension templates.
//
// Template text: anything outside angle brackets is literal text; "<*>" is any
// run of characters (also none), "<&>" a run of letters, "<#>" a run of decimal
// digits. The same wildcard twice in a row, and "<*>" directly after "<&>" or
// "<#>", are rejected: their split would be arbitrary. Literal text between
// wildcards lifts that rule. Each wildcard is one group, numbered from 1 in the
// templates and from 0 in GetGroup.
//
// Matching covers the whole name and works on code points of the UTF-8 name
// (see CUtf8Text): letters and digits of every script count (CUnicodeChar), and
// groups are cut at character boundaries. Literal text ignores the case of the
// ASCII letters unless matching is case-sensitive. "<*>" prefers the shortest
// extent; "<&>" and "<#>" after "<*>" start one character long and grow; the
// last wildcard of a template that is "<&>" or "<#>" is never empty. The
// alternatives are explored depth-first on an explicit stack of choice points
// (no recursion), and a state already explored without success is not explored
// again, so long names with many wildcards stay cheap.
//
// Thread-safety: SetPattern, Match and ClearGroups mutate; use one instance
// from one thread at a time.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "rename/GroupReferencer.h"

namespace kv {

class CWildcardGroupPattern : public CGroupReferencer {
  public:
    enum PatternElementKind { TEXT = 0, ANY = 1, ALPHA = 2, DIGITS = 3 };

    struct Element {
        PatternElementKind kind;
        std::string text;  // the literal of a TEXT element; empty otherwise
    };

    // Parses the reference template. On failure the elements are emptied and
    // the group count is 0; an empty text fails. The captured groups are
    // cleared either way.
    bool SetPattern(std::string_view text);

    // Clears the groups and matches the whole name; on success fills one group
    // per wildcard. A pattern that never parsed matches only the empty name.
    bool Match(std::string_view name, bool caseSensitive);

    bool GetGroup(int index, std::string* out) const override;
    void ClearGroups() { groups_.clear(); }

    // The text of the last successful SetPattern (empty otherwise).
    const std::string& Pattern() const { return pattern_; }
    const std::vector<Element>& Elements() const { return elements_; }
    int GroupCount() const { return group_count_; }
    const std::vector<std::string>& Groups() const { return groups_; }

  private:
    std::string pattern_;
    std::vector<Element> elements_;
    std::vector<std::u32string> literals_;  // decoded text of each element
    int group_count_ = 0;
    std::vector<std::string> groups_;
};

}  // namespace kv
