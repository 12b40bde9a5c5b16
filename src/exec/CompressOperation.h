#pragma once
// CCompressOperation carries out COMPRESS items: every folder at depth
// from_level below a selected folder becomes its own zip archive beside it
// ("A" -> "A.zip", or "A-(1).zip" when that name is taken), with entry names
// relative to the folder's parent (ARCHIVE_ROOT_FOLDER) or to the folder
// itself. Past the size limit (archive_size MiB, checked after every 10 MiB
// of input) the archive is closed and the next numbered part opened. Files
// above the archive level and symbolic links are skipped. After a pause the
// archive is opened again and added to. With ARCHIVE_ENCRYPT the entries are
// encrypted with the job's password: WinZip AES-256 (AE-2), or the
// traditional zip cipher when the job has ZIP_TRADITIONAL_ENCRYPTION.
//
// A part takes its name only once it is closed (see CZipFile), and the steps
// that went into it are journaled as finished only then, together with the
// naming, just before it: a killed run leaves no unreadable part under a
// final name; the resumed run writes the files of an unfinished part again
// into a part of the same name, and names a finished one whose naming the
// kill cut off, so no file of it is written twice. A part that cannot be
// written, finished or named (a full disk) is lost whole: the run ends with
// the system's reason, and its steps are taken back as a kill would have
// them, so none of its files counts as done and the next run writes them
// again. A file that cannot be read whole fails without leaving an entry.
// Runs on the executor's worker thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "archive/ZipFile.h"
#include "exec/Operation.h"

namespace kv {

class IFileSystem;

class CCompressOperation final : public COperation {
  public:
    int Prepare(CJobExecutor& executor) override;
    void Finish(CJobExecutor& executor) override;
    int FolderFirstStep(CJobExecutor& executor, CFileItem& item) override;
    int FolderFinalStep(CJobExecutor& executor, CFileItem& item) override;
    int FileStep(CJobExecutor& executor, CFileItem& item, const FileInfo* source) override;

    // The first free name for an archive at path: path itself, else the
    // numbered names "A-(1).zip", "A-(2).zip", ... (counting on from a name
    // that already has a number). False when 1000 numbered names are taken.
    static bool FreeArchivePath(IFileSystem& fs, const std::string& path, std::string* freePath);

  private:
    int StartArchive(CJobExecutor& executor, const CFileItem& folder);
    int NewArchive(CJobExecutor& executor, const std::string& path);
    int CloseArchive(CJobExecutor& executor);
    // Finishes the open part, journals its steps and names it. 0, or -2.
    int FinishPart(CJobExecutor& executor);
    // Verification after copy: reads the finished part back from the device
    // before it is named and checks every entry's data against its CRC-32.
    // 0 with the files counted as verified, or -1 with the reason in *why.
    int CheckPart(CJobExecutor& executor, std::string* why);
    // Gives the open part up with the error "<what><archive>: <reason>" and
    // has the executor take back the steps that went into it. -2.
    int LosePart(CJobExecutor& executor, const char* what);
    int CheckArchiveSize(CJobExecutor& executor);
    int AddFolderEntry(CJobExecutor& executor, const CFileItem& item);
    int AddFileEntry(CJobExecutor& executor, const CFileItem& item, const FileInfo& source);
    int ReopenArchive(CJobExecutor& executor, const CFileItem& item);
    // The archive root of a folder at depth from_level.
    std::string ArchiveRoot(CJobExecutor& executor, const CFileItem& folder) const;
    std::string EntryName(const std::string& path) const;

    CZipFile zip_;
    std::string root_;
    int64_t limitMiB_ = 200;
    int64_t sinceCheck_ = 0;
    std::vector<char> buffer_;  // files are read through it into the archive
};

}  // namespace kv
