#pragma once
// CTargetNameCheck tells whether an existing entry that a target path led to
// is stored under that very name. On a folder that folds case (FAT, exFAT,
// a casefolded ext4 folder, many network shares) "case.txt" reaches the file
// "Case.txt": a copy must then neither take it for its own finished output
// nor write over it, since two source files would end up as one.
//
// Whether a folder folds case is probed once per folder, the first time an
// existing target is met in it: the entry's name with its letters' case
// swapped leads to the same file only where the folder folds case. The
// stored names are read only in such folders. Not thread-safe: one per
// worker.

#include <string>
#include <unordered_set>

#include "platform/FileSystem.h"

namespace kv {

class CTargetNameCheck {
  public:
    // For a path whose Stat succeeded (found): empty when the entry found
    // is stored under path's own name, else the path of the entry it is
    // stored as (the same name in another case).
    std::string OtherSpelling(IFileSystem& fs, const std::string& path, const FileInfo& found);

    // The error text for a name that only differs in case from other.
    static std::string ConflictText(const std::string& path, const std::string& other);

  private:
    // 1: folds case, 0: does not, -1: unknown yet (no name with letters met).
    int FoldsCase(IFileSystem& fs, const std::string& folder, const std::string& name,
                  const FileInfo& found);
    bool ReadNames(IFileSystem& fs, const std::string& folder);

    std::string probedFolder_[2];
    int folds_[2] = {-1, -1};
    std::string listedFolder_;
    std::unordered_set<std::string> names_;
};

}  // namespace kv
