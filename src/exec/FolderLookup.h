#pragma once
// CFolderLookup describes entries (as IFileSystem::Stat does, never
// following a link) through handles of their folders, kept open while the
// files of one folder are worked on: each lookup then walks one name inside
// the open folder instead of the whole path again. It keeps the last few
// folders (a file's source folder, its target folder and the backup twin).
// A file system that cannot open folders is asked by path, as before.
//
// A handle stands for the folder as it was when it was opened: the owner
// drops them (Forget) before anything that may make, remove or rename
// folders, so that a lookup never answers for a folder the run replaced.
//
// Used by one thread at a time (the executor's worker); not thread-safe.

#include <array>
#include <memory>
#include <string>

#include "platform/FileSystem.h"

namespace kv {

class CFolderLookup {
  public:
    explicit CFolderLookup(IFileSystem& fs) : fs_(fs) {}

    // lstat of path, through its folder's handle when one can be had.
    Status Stat(const std::string& path, FileInfo* info);
    // Lets go of every handle kept.
    void Forget();

  private:
    struct Slot {
        std::string folder;
        std::unique_ptr<IFolder> handle;
        uint64_t used = 0;
    };
    IFileSystem& fs_;
    std::array<Slot, 3> slots_;
    uint64_t clock_ = 0;
    bool unsupported_ = false;  // the file system opens no folders
};

}  // namespace kv
