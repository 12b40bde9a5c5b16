#pragma once
// CGroupReferencer is how a renaming template reads the pieces of the old name
// that a reference template captured (<@1>, <@2>, ...). CWildcardGroupPattern
// is its implementation; tests may supply their own.
//
// Thread-safety: as the implementation says; the templates only read through it.

#include <string>

namespace kv {

class CGroupReferencer {
  public:
    // Copies captured group `index` (0-based) into out and returns true; returns
    // false and clears out when index is negative or not below the number of
    // captured groups.
    virtual bool GetGroup(int index, std::string* out) const = 0;
    virtual ~CGroupReferencer() = default;
};

}  // namespace kv
