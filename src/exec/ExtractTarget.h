#pragma once
// CExtractTarget is where one archive's entries land: it maps entry names to
// paths below the target folder and writes them there safely. A name that is
// absolute, holds a ".." component, or would pass through a symbolic link
// (one made by an earlier entry or one already there) is refused, as is a
// link entry whose target leaves the target folder; so nothing outside the
// target folder ever changes. A file is written without a name in its
// folder (under a hidden temporary name where the file system cannot) and
// gets the entry's name only when complete, so that neither a failure nor a
// killed run leaves a partial file behind.
// Every refusal and failure records an error text naming the archive and
// the entry. Runs on the executor's worker thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kv {

class CJobExecutor;
class IFile;

class CExtractTarget {
public:
    // baseFolder is the archive's own folder; targetFolder is baseFolder or
    // a folder below it (the per-archive root folder).
    CExtractTarget(CJobExecutor& executor, std::string archivePath, std::string baseFolder,
                   std::string targetFolder);
    ~CExtractTarget();
    CExtractTarget(const CExtractTarget&) = delete;
    CExtractTarget& operator=(const CExtractTarget&) = delete;

    // The path of an entry: 0 with *path set; 1 when the name is empty and
    // the entry is passed over; -16 when it is refused.
    int EntryPath(std::string_view name, bool folder, std::string* path);

    // Creates a folder entry with its missing parents; sets its times when
    // time is not 0. 0, or -16.
    int MakeFolder(const std::string& path, std::string_view entry, int64_t time);

    // Starts a file entry of at most declaredSize bytes (negative: unknown).
    // 0, or -16.
    int BeginFile(const std::string& path, std::string_view entry, int64_t declaredSize);
    // Appends to the file being written: 0; -16 when the write fails; -22
    // when more than the declared size arrives; -3 when a stop is requested.
    int Write(const char* data, size_t size);
    // Puts the complete file in place with the given time (0: none) and
    // permission bits (rwx only; 0: 0644). 0; -22 when fewer bytes than declared
    // arrived (the file is dropped); -16.
    int CommitFile(int64_t time, uint32_t mode);
    // Drops the file being written; an existing file of its name stays.
    void AbortFile();

    // Creates a symbolic link entry when linkTarget stays inside the target
    // folder. 0, or -16.
    int MakeSymlink(const std::string& path, std::string_view entry, const std::string& linkTarget);
    // Creates a hard-link entry as a copy of an earlier entry of the archive
    // (linkedEntry, an entry name). 0, or -16.
    int MakeHardLinkCopy(const std::string& path, std::string_view entry,
                         std::string_view linkedEntry);

    // Records "<archive>: <entry>: <reason>" as the error text.
    void Fail(std::string_view entry, std::string_view reason);

    const std::string& TargetFolder() const { return targetFolder_; }

private:
    // Refuses when an existing component from below baseFolder_ up to path
    // (its last component only when includeLast) is not a real folder.
    int CheckComponents(const std::string& path, bool includeLast, std::string_view entry);
    int EnsureFolder(const std::string& folder, std::string_view entry);

    CJobExecutor& executor_;
    std::string archive_;
    std::string baseFolder_;
    std::string targetFolder_;
    std::unique_ptr<IFile> file_;
    std::string tempPath_;  // empty while the file being written has no name
    std::string finalPath_;
    std::string entry_;
    int64_t declared_ = -1;
    int64_t written_ = 0;
};

}  // namespace kv
