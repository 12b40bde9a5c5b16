#pragma once
// CExtractTarget is where one archive's entries land: it maps entry names to
// places below the target folder and writes them there safely. Every entry is
// reached from the target folder one component at a time through open
// folders that never follow a symbolic link (IFolder), so an entry can
// neither pass through a link (one an earlier entry made or one already
// there) nor be diverted by a link swapped in while the job runs. Names that
// are absolute, hold a ".." component or a NUL byte are refused, as are
// symbolic links whose target leaves the target folder or passes through
// another link, links at a name an earlier link's target passes through,
// and hard links to anything but a file this extraction wrote. Times are set
// only on files and folders the extraction made itself, through their own
// handles.
// A refused entry fails alone: it records its reason, the caller passes it
// over and goes on with the next entry, and the archive as a whole fails
// once its entries are done (Finish).
// A file is written without a name in its folder (under a hidden temporary
// name where the file system cannot) and gets the entry's name only when
// complete, so that neither a failure nor a killed run leaves a partial file
// behind.
// Every refusal and failure records an error text naming the archive and the
// entry. Runs on the executor's worker thread only.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ContentHash.h"
#include "platform/FileTypes.h"

namespace kv {

class CJobExecutor;
class IFile;
class IFolder;

class CExtractTarget {
  public:
    // Entry calls return 0 when done, kPassedOver for a name without any
    // component (nothing to do), result::kSkipped (-4) when the entry is
    // refused (its reason recorded; go on with the next entry), or another
    // negative code that ends the archive.
    static constexpr int kPassedOver = 1;

    // baseFolder is the archive's own folder; targetFolder is baseFolder or
    // a folder below it (the per-archive root folder), made when the first
    // entry needs it.
    CExtractTarget(CJobExecutor& executor, std::string archivePath, std::string baseFolder,
                   std::string targetFolder);
    ~CExtractTarget();
    CExtractTarget(const CExtractTarget&) = delete;
    CExtractTarget& operator=(const CExtractTarget&) = delete;

    // Creates a folder entry with its missing parents; sets its times when
    // time is not 0 and this extraction made the folder. 0, kPassedOver,
    // -4, or -16.
    int MakeFolder(std::string_view entry, int64_t time);

    // Starts a file entry of at most declaredSize bytes (negative: unknown).
    // 0 when a file is open for Write; kPassedOver, -4, or -16 otherwise.
    int BeginFile(std::string_view entry, int64_t declaredSize);
    // Appends to the file being written: 0; -16 when the write fails; -22
    // when more than the declared size arrives; -3 when a stop is requested.
    int Write(const char* data, size_t size);
    // Puts the complete file in place with the given time (0: none) and
    // permission bits (rwx only; 0: 0644). 0; -22 when fewer bytes than
    // declared arrived (the file is dropped); -16.
    int CommitFile(int64_t time, uint32_t mode);
    // Drops the file being written; an existing file of its name stays.
    void AbortFile();
    // Verification after copy (jobs with VERIFY_COPIES): CommitFile first
    // flushes the file to the device and reads it back from there, through
    // its own handle before it gets its name, and compares it with the
    // bytes that were written (XXH3) and, when the archive gave one, with
    // the entry's CRC-32 (ExpectCrc, after BeginFile). A file that differs
    // fails its entry ("<path>: contents differ from the source after
    // copying") and is never put in place; a failed flush or read fails it
    // with the system's reason.
    void ExpectCrc(uint32_t crc) {
        expectCrc_ = true;
        crc_ = crc;
    }

    // Creates a symbolic link entry when its target, resolved from the
    // link's own folder, stays inside the target folder without passing
    // through another link. 0, kPassedOver, -4, or -16.
    int MakeSymlink(std::string_view entry, std::string_view linkTarget);
    // Creates a hard-link entry as a copy of linkedEntry (an entry name),
    // which must be a file this extraction wrote. 0, kPassedOver, -4, -16.
    int MakeHardLinkCopy(std::string_view entry, std::string_view linkedEntry);

    // Records "<archive>: <entry>: <reason>" as the error text.
    void Fail(std::string_view entry, std::string_view reason);
    // The archive's result once its entries are done: code when it is a
    // failure already, -16 when an entry was refused or failed on the way
    // (with the first such entry's text), else 0.
    int Finish(int code);

    const std::string& TargetFolder() const { return targetFolder_; }

  private:
    using Parts = std::vector<std::string>;

    // Splits an entry name into its components (empty and "." dropped).
    // 0; kPassedOver when none is left; -4 with *reason set for an absolute
    // name, a ".." component or a NUL byte.
    static int SplitName(std::string_view name, Parts* parts, std::string* reason);
    // SplitName for the entry's own name, recording a refusal.
    int SplitEntry(std::string_view entry, Parts* parts);
    // Refuses the entry with reason: records it and returns -4.
    int Refuse(std::string_view entry, std::string_view reason);
    // Records the failure of an entry that does not end the archive by
    // itself, and returns code.
    int FailEntry(std::string_view entry, std::string_view reason, int code);
    // Opens the target folder, making it when it is missing. 0, or -16
    // (from then on for every call).
    int OpenRoot();
    // Opens the folder made of the first count parts below the target
    // folder, making missing ones when create is set (and noting them as
    // made by this extraction). 0 with *folder set; -4 when a component is
    // a symbolic link or (without create) missing; -16 for other failures.
    int OpenFolderAt(const Parts& parts, size_t count, bool create, std::string_view entry,
                     std::shared_ptr<IFolder>* folder);
    // Checks a link target as the system would resolve it from the folder
    // `at`: "" when it stays inside, else the reason for refusing it. The
    // folders the target passes through are added to *through.
    std::string CheckLinkTarget(Parts at, std::string_view target, int depth,
                                std::vector<std::string>* through);
    // Settles an existing file at the name of the file being committed
    // under the job's conflict policy (or the user's answer for it): 0 to
    // put the new file in place under *name (the entry's name, or a free
    // one), kPassedOver when the new file is dropped (identical, kept, or
    // set aside for a decision), or a negative code.
    int SettleConflict(int64_t time, std::string* name);
    // Describes what is at parts below the target folder without following
    // links, with the target text when it is a symbolic link; false when
    // nothing can be reached there.
    bool StatAt(const Parts& parts, FileInfo* info, std::string* linkTarget);

    CJobExecutor& executor_;
    std::string archive_;
    std::string baseFolder_;
    std::string targetFolder_;
    std::shared_ptr<IFolder> root_;
    int rootCode_ = 0;  // negative once the target folder could not be had
    // The folder opened last, kept for the entries that follow it there.
    std::string cachedKey_;
    std::shared_ptr<IFolder> cached_;

    // What this extraction made, by path relative to the target folder.
    std::set<std::string> madeFolders_;
    std::set<std::string> writtenFiles_;
    // Folders that the targets of links made so far pass through: a link
    // made there later would redirect them.
    std::set<std::string> linkedThrough_;

    // The file being written.
    std::unique_ptr<IFile> file_;
    std::shared_ptr<IFolder> fileFolder_;
    std::string fileName_;
    std::string tempName_;  // empty while the file has no name
    std::string fileKey_;
    std::string entry_;
    int64_t declared_ = -1;
    int64_t written_ = 0;
    // Verification after copy: the bytes written, and the entry's CRC-32.
    bool verify_ = false;
    CContentHash writtenHash_;
    bool expectCrc_ = false;
    uint32_t crc_ = 0;
    // Reads the file being written back from the device and compares it. 0,
    // or the entry's failure (recorded, file dropped): -4 or -16.
    int CheckWritten();

    // Entries refused or failed without ending the archive.
    int failedEntries_ = 0;
    std::string firstFailure_;
};

}  // namespace kv
