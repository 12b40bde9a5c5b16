/*
 * Extracts ZIP and RAR archives beside the archive or into a folder named after it. FileStep
 * refuses anything but a regular file, picks the target folder, and sends the archive through
 * ExtractZip or CRarExtractor into one CExtractTarget, whose Finish settles the step's code. When
 * extraction fails, the empty folders this step created are removed again. The archive readers'
 * codes become step results unchanged, and the static assertions below keep their values equal to
 * the executor's codes of the same meaning.
 */
#include "exec/DecompressOperation.h"

#include "archive/RarExtractor.h"
#include "archive/Unzip.h"
#include "exec/ExtractTarget.h"
#include "exec/JobExecutor.h"
#include "exec/RarJobHandler.h"
#include "platform/Path.h"

namespace kv {

namespace {

// Extraction moves data in blocks of this size.
constexpr size_t kBlockSize = 256 * 1024;
// A link's target is short; a longer "link" entry is refused.
constexpr size_t kMaxLinkTarget = 4096;

// Followed by a space and the archive's path in the recorded error.
constexpr char kSpecialFileText[] =
    "Cannot extract a FIFO, socket or device file; it is never opened for reading";

// The archive readers' codes are returned as the step's result unchanged:
// they share one channel with the codes of the extract target, which the
// readers pass through. So every archive outcome must have the value of the
// executor's result of the same meaning.
constexpr bool SameCode(ArchiveResult archive, int executor) {
    return ArchiveCode(archive) == executor;
}
// The build fails if any pair drifts apart, since FileStep and ExtractZip return reader codes
// without translating them.
static_assert(SameCode(ArchiveResult::kOk, result::kSuccess));
static_assert(SameCode(ArchiveResult::kFailed, result::kFailed));
static_assert(SameCode(ArchiveResult::kArchiveFailed, result::kArchiveFailed));
static_assert(SameCode(ArchiveResult::kStopped, result::kStopped));
static_assert(SameCode(ArchiveResult::kSkipped, result::kSkipped));
static_assert(SameCode(ArchiveResult::kReadError, result::kArchiveData));
static_assert(SameCode(ArchiveResult::kCannotOpen, result::kCannotOpen));
static_assert(SameCode(ArchiveResult::kCannotCreate, result::kCannotCreate));
static_assert(SameCode(ArchiveResult::kBadData, result::kArchiveDataBad));

// "A-(12)" -> "A"; any other name stays as it is.
std::string StripPartNumber(const std::string& name) {
    // Example "Disk-(12)": open is 4, digits 6, end 8, and "12" is all digits, so "Disk" is
    // returned. "-(3)" stays whole because open is 0, which would leave an empty name, and "A-()"
    // stays because digits equals end.
    if (name.size() < 4 || name.back() != ')') return name;
    size_t open = name.rfind("-(");
    if (open == std::string::npos || open == 0) return name;
    const size_t digits = open + 2;
    const size_t end = name.size() - 1;
    if (digits >= end) return name;
    for (size_t i = digits; i < end; ++i) {
        if (name[i] < '0' || name[i] > '9') return name;
    }
    return name.substr(0, open);
}

}  // namespace

// The extension is compared without regard to ASCII case, so "x.ZIP" is taken; any other extension
// is not.
bool CDecompressOperation::TakesFile(std::string_view name) const {
    const std::string extension = path::Extension(name);
    return path::EqualsIgnoreAsciiCase(extension, "zip") ||
           path::EqualsIgnoreAsciiCase(extension, "rar");
}

std::string CDecompressOperation::TargetFolder(const std::string& archivePath, bool rootFolder) {
    std::string folder = path::Parent(archivePath);
    if (!rootFolder) return folder;
    std::string name = path::FileName(archivePath);
    const std::string extension = path::Extension(name);
    // Drops the extension and its dot: "Set-(2).rar" becomes "Set-(2)", and then "Set" after
    // StripPartNumber.
    if (!extension.empty()) name.resize(name.size() - extension.size() - 1);
    name = StripPartNumber(name);
    // With nothing left of the name, files go straight into the archive's own folder.
    if (name.empty()) return folder;
    return path::Join(folder, name);
}

int CDecompressOperation::FileStep(CJobExecutor& executor, CFileItem& item,
                                   const FileInfo* source) {
    if (!source) {
        executor.RecordErrorText("Cannot describe the archive " + item.source);
        return result::kCannotOpen;
    }
    // A link to an archive is skipped without being followed.
    if (source->IsSymlink()) return result::kSkipped;
    if (source->IsSpecial() || !source->IsRegular()) {
        executor.RecordErrorText(std::string(kSpecialFileText) + " " + item.source);
        return result::kCannotOpen;
    }
    const std::string base = path::Parent(item.source);
    // An archive path with no parent folder cannot be given a target.
    if (base.empty()) return result::kFailed;
    const std::string folder =
        TargetFolder(item.source, executor.Job().HasFlag(EXTRACT_ROOT_FOLDER));
    // Taken before extraction, so the cleanup below only touches a folder this step made.
    const bool folderExisted = executor.FileSystem().Exists(folder);
    CExtractTarget target(executor, item.source, base, folder);

    const std::string extension = path::Extension(item.source);
    int code;
    if (path::EqualsIgnoreAsciiCase(extension, "zip")) {
        code = ExtractZip(executor, item.source, target);
    } else if (path::EqualsIgnoreAsciiCase(extension, "rar")) {
        CRarJobHandler handler(executor, target);
        code = CRarExtractor(item.source).Extract(handler, kBlockSize);
    } else {
        return result::kFailed;
    }
    // Finish is handed the extraction code and returns the code the step reports.
    code = target.Finish(code);
    // Only a fully successful extraction counts the archive's size as transferred.
    if (code == 0) executor.Transferred() += source->size;
    // A failed archive leaves no empty root folder (or empty folders in it)
    // that this step made; anything with a file in it stays.
    if (code < 0 && !folderExisted && folder != base) RemoveEmptyFolders(executor, folder);
    return code;
}

// Works depth first: children go before their parent, and RemoveDirectory fails on a folder that
// still holds anything, so folders with files stay. A folder that cannot be listed is left as it
// is, and only folders actually removed are announced.
void CDecompressOperation::RemoveEmptyFolders(CJobExecutor& executor, const std::string& folder) {
    IFileSystem& fs = executor.FileSystem();
    std::vector<DirEntry> entries;
    if (!fs.ListDirectory(folder, &entries).ok()) return;
    for (const DirEntry& entry : entries) {
        if (entry.type == FileType::kDirectory)
            RemoveEmptyFolders(executor, path::Join(folder, entry.name));
    }
    if (fs.RemoveDirectory(folder).ok()) executor.NotifyFolder(FolderChange::kRemoved, folder);
}

int CDecompressOperation::ExtractZip(CJobExecutor& executor, const std::string& archive,
                                     CExtractTarget& target) {
    CUnzip zip;
    std::string reason;
    // An archive that cannot be opened is recorded against no entry name, with the reader's
    // reason.
    if (zip.Open(executor.FileSystem(), archive, &reason) != 0) {
        target.Fail("", reason);
        return result::kCannotOpen;
    }
    const std::string& password = executor.Job().password;
    const int64_t count = zip.EntryCount();
    for (int64_t i = 0; i < count; ++i) {
        // A stop is checked before each entry, and entries already extracted stay.
        if (executor.StopRequested()) return result::kStopped;
        ZipEntryInfo entry;
        if (zip.CurrentEntry(&entry) != 0) {
            target.Fail("", "damaged entry directory");
            return result::kArchiveData;
        }
        // A name ending in '/' marks a folder entry.
        const bool folder = !entry.name.empty() && entry.name.back() == '/';
        int code;
        std::string detail;
        if (folder) {
            code = target.MakeFolder(entry.name, entry.time);
        } else if (entry.symlink) {
            std::string link;
            code = zip.ExtractCurrent(
                password, kBlockSize,
                [&](const char* data, size_t size) {
                    // The link target is gathered in memory, and more than kMaxLinkTarget bytes in
                    // total makes the callback return kArchiveDataBad.
                    if (link.size() + size > kMaxLinkTarget) return int(result::kArchiveDataBad);
                    link.append(data, size);
                    return 0;
                },
                &detail);
            if (code < 0) {
                target.Fail(entry.name, detail.empty() ? "bad symbolic link" : detail);
                return code;
            }
            code = target.MakeSymlink(entry.name, link);
        } else {
            code = target.BeginFile(entry.name, static_cast<int64_t>(entry.size));
            if (code == 0) {
                // Checked when verifying copies; AE-2 entries have no CRC.
                if (entry.crcKnown) target.ExpectCrc(entry.crc);
                code = zip.ExtractCurrent(
                    password, kBlockSize,
                    [&](const char* data, size_t size) { return target.Write(data, size); },
                    &detail);
                if (code < 0) {
                    // The partly written file is given up before the failure goes back; detail is
                    // recorded only when the reader supplied one.
                    target.AbortFile();
                    if (!detail.empty()) target.Fail(entry.name, detail);
                    return code;
                }
                code = target.CommitFile(entry.time, entry.mode);
            }
        }
        // A refused entry is passed over like an empty name; the archive
        // fails once the rest is extracted.
        if (code < 0 && code != result::kSkipped) return code;
        executor.ProgressTick();
        // The cursor is advanced only while entries remain, so the last entry never calls Next.
        if (i + 1 < count && zip.Next() != 0) {
            target.Fail(entry.name, "damaged entry directory after this entry");
            return result::kArchiveData;
        }
    }
    return 0;
}

}  // namespace kv
