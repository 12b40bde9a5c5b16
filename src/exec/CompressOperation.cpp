#include "exec/CompressOperation.h"

#include <zlib.h>

#include <vector>

#include "archive/Unzip.h"
#include "exec/JobExecutor.h"
#include "platform/DosTime.h"
#include "platform/Path.h"

namespace kv {

namespace {

constexpr int64_t kMiB = 1048576;
constexpr int64_t kSizeCheckBytes = 10 * kMiB;
// Files are read in blocks of this size into the archive.
constexpr size_t kBlockSize = 256 * 1024;

constexpr char kSpecialFileText[] =
    "Cannot compress a FIFO, socket or device file; it is never opened for reading";

// "<what><archive>: <the system's reason>", or without the reason when none
// is known.
std::string ArchiveErrorText(const char* what, const std::string& archive, const Status& reason) {
    std::string text = what + archive;
    if (!reason.ok()) text += ": " + reason.Message();
    return text;
}

}  // namespace

bool CCompressOperation::FreeArchivePath(IFileSystem& fs, const std::string& p,
                                         std::string* freePath) {
    if (!fs.Exists(p)) {
        *freePath = p;
        return true;
    }
    const std::string folder = path::Parent(p);
    std::string name = path::FileName(p);
    const std::string extension = path::Extension(name);
    if (!extension.empty()) name.resize(name.size() - extension.size() - 1);
    std::string prefix = name + "-(";
    int64_t number = 0;
    // A name "X-(n)" counts on from n.
    if (name.size() >= 4 && name.back() == ')') {
        size_t open = name.rfind("-(");
        if (open != std::string::npos && open + 2 < name.size() - 1) {
            bool digits = true;
            for (size_t i = open + 2; i + 1 < name.size(); ++i)
                digits = digits && name[i] >= '0' && name[i] <= '9';
            if (digits && name.size() - open - 3 <= 9) {
                prefix = name.substr(0, open + 2);
                number = std::stoll(name.substr(open + 2, name.size() - open - 3));
            }
        }
    }
    for (int i = 1; i <= 1000; ++i) {
        std::string candidate = path::Join(folder, prefix + std::to_string(number + i) + ")" +
                                                       (extension.empty() ? "" : "." + extension));
        if (!fs.Exists(candidate)) {
            *freePath = std::move(candidate);
            return true;
        }
    }
    return false;
}

int CCompressOperation::Prepare(CJobExecutor& executor) {
    if (executor.Job().HasFlag(ARCHIVE_ENCRYPT) && executor.Job().password.empty()) {
        executor.RecordErrorText(
            "The job has no password for its encrypted archives, so none is "
            "written: add the job again with its password");
        return result::kFailed;
    }
    const int32_t size = executor.Job().archive_size;
    limitMiB_ = size > 0 ? size : 200;
    sinceCheck_ = 0;
    return 0;
}

void CCompressOperation::Finish(CJobExecutor& executor) {
    // The path stays as current archive, so the next run adds to it.
    if (zip_.IsOpen())
        FinishPart(executor);
    else
        executor.CommitJournal();
}

std::string CCompressOperation::ArchiveRoot(CJobExecutor& executor, const CFileItem& folder) const {
    const std::string source = path::StripTrailingSlashes(folder.source);
    return executor.Job().HasFlag(ARCHIVE_ROOT_FOLDER) ? path::Parent(source) : source;
}

std::string CCompressOperation::EntryName(const std::string& p) const {
    std::string name = path::IsInside(p, root_) ? path::RelativeTo(p, root_) : path::FileName(p);
    while (!name.empty() && name.front() == '/') name.erase(0, 1);
    return name;
}

int CCompressOperation::FolderFirstStep(CJobExecutor& executor, CFileItem& item) {
    const int depth = item.Depth();
    const int level = executor.Job().from_level;
    // A folder whose archive cannot be made fails once, not file by file.
    if (depth == level) return StartArchive(executor, item);
    if (depth > level) {
        int code = CheckArchiveSize(executor);
        if (code < 0) return code;
        // A folder entry that cannot be added costs only the entry, unless
        // the part was lost with it.
        code = AddFolderEntry(executor, item);
        if (executor.DeferredStepsLost()) return code;
    }
    return 0;
}

int CCompressOperation::FolderFinalStep(CJobExecutor& executor, CFileItem& item) {
    if (item.Depth() == executor.Job().from_level) return CloseArchive(executor);
    return 0;
}

int CCompressOperation::FileStep(CJobExecutor& executor, CFileItem& item, const FileInfo* source) {
    if (!source) {
        executor.RecordErrorText("Cannot describe the file " + item.source);
        return result::kCannotOpen;
    }
    if (source->IsSymlink()) {
        // Counted in the total size, so its bytes count as done: a finished
        // job shows 100 %.
        executor.Skipped() += source->size;
        return result::kSkipped;
    }
    if (source->IsSpecial()) {
        executor.RecordErrorText(std::string(kSpecialFileText) + " " + item.source);
        return result::kCannotOpen;
    }
    return AddFileEntry(executor, item, *source);
}

int CCompressOperation::StartArchive(CJobExecutor& executor, const CFileItem& folder) {
    const std::string source = path::StripTrailingSlashes(folder.source);
    const std::string parent = path::Parent(source);
    const std::string root = ArchiveRoot(executor, folder);
    if (parent.empty() || root.empty()) return result::kFailed;
    int code = NewArchive(executor, path::Join(parent, path::FileName(source) + ".zip"));
    if (code < 0) return code;
    root_ = root;
    if (!EntryName(source).empty()) {
        code = AddFolderEntry(executor, folder);
        if (executor.DeferredStepsLost()) return code;
    }
    return 0;
}

int CCompressOperation::NewArchive(CJobExecutor& executor, const std::string& p) {
    // The open part takes its name when it is closed, so the next free
    // name is known only after that. A part that could not be finished is
    // lost, and the run ends with it (see LosePart).
    if (zip_.IsOpen()) {
        const int closed = CloseArchive(executor);
        if (closed < 0) return closed;
    }
    std::string target;
    if (!FreeArchivePath(executor.FileSystem(), p, &target)) {
        executor.RecordErrorText("No free numbered name for the archive " + p);
        return result::kFailed;
    }
    if (zip_.Open(executor.FileSystem(), target, false) != 0) {
        executor.RecordErrorText(
            ArchiveErrorText("Cannot create the archive ", target, zip_.WriteError()));
        return result::kCannotOpen;
    }
    sinceCheck_ = 0;
    executor.CurrentArchive() = target;
    // The part has no name until it is closed: a run killed before then
    // redoes the steps that went into it, in a part of the same name.
    executor.DeferJournal();
    return 0;
}

int CCompressOperation::CloseArchive(CJobExecutor& executor) {
    if (!zip_.IsOpen()) {
        executor.CommitJournal();
        executor.CurrentArchive().clear();
        return 0;
    }
    const int code = FinishPart(executor);
    // A lost part keeps its name as the current archive: the run that
    // writes its files again makes a part of that name.
    if (code == 0) executor.CurrentArchive().clear();
    return code;
}

int CCompressOperation::LosePart(CJobExecutor& executor, const char* what) {
    executor.RecordErrorText(ArchiveErrorText(what, executor.CurrentArchive(), zip_.WriteError()));
    zip_.Abandon();
    // Its files are in no archive. Counting them as failed would have the
    // user redo the job by hand, with the disk still full for every one of
    // them; taken back, they are in the queue again, and the run that
    // follows once there is room writes them. A kill from here on finds
    // their steps unjournaled, which comes to the same.
    executor.LoseDeferredSteps();
    return result::kArchiveFailed;
}

int CCompressOperation::FinishPart(CJobExecutor& executor) {
    const std::string archive = executor.CurrentArchive();
    if (zip_.Finish() != 0) return LosePart(executor, "Cannot write to the archive ");
    // Verification after copy: a part that does not read back as written is
    // never named; its files are taken back and written again by the next run.
    std::string why;
    if (executor.Job().HasFlag(VERIFY_COPIES) && CheckPart(executor, &why) != 0) {
        executor.FileSystem().RemoveFile(zip_.StagedPath());
        zip_.Abandon();
        executor.RecordErrorText(archive + ": contents differ from the source after copying (" +
                                 why + ")");
        executor.LoseDeferredSteps();
        return result::kArchiveFailed;
    }
    // The steps that went into the part are journaled before it is named,
    // together with the naming: a run killed before the naming has it done
    // when the job is loaded again, one killed after it finds the part
    // named, and neither writes the part's files a second time.
    executor.CommitJournalWithRename(zip_.StagedPath(), zip_.Path(), zip_.ReplacesArchive());
    int code = zip_.Publish();
    if (code == CZipFile::kNameTaken) {
        // Another program took the name since the part was started.
        std::string free;
        code = FreeArchivePath(executor.FileSystem(), archive, &free) ? zip_.PublishAs(free) : -2;
        if (code == 0) executor.CurrentArchive() = free;
    }
    // Its steps are journaled already, with the naming, but the queue that
    // the run saves next holds them again; until then a replayed journal
    // names the part, which keeps its hidden name for that.
    if (code != 0) return LosePart(executor, "Cannot give the archive its name ");
    return 0;
}

int CCompressOperation::CheckPart(CJobExecutor& executor, std::string* why) {
    IFileSystem& fs = executor.FileSystem();
    const std::string& staged = zip_.StagedPath();
    {
        // Read from the device, not from the cache it was written from.
        std::unique_ptr<IFile> file;
        Status s = fs.OpenForRead(staged, &file);
        if (s.ok()) s = file->DropCache();
        if (!s.ok()) {
            *why = ErrorText(s, staged);
            return -1;
        }
    }
    CUnzip unzip;
    if (unzip.Open(fs, staged, why) != 0) return -1;
    const std::string& password = executor.Job().password;
    int32_t files = 0;
    const int64_t count = unzip.EntryCount();
    for (int64_t i = 0; i < count; ++i) {
        ZipEntryInfo entry;
        if (unzip.CurrentEntry(&entry) != 0) {
            *why = "damaged entry directory";
            return -1;
        }
        std::string detail;
        // The reader checks the data against the entry's CRC-32 at its end.
        if (unzip.ExtractCurrent(
                password, kBlockSize, [](const char*, size_t) { return 0; }, &detail) != 0) {
            *why = entry.name + ": " + (detail.empty() ? "unreadable" : detail);
            return -1;
        }
        if (entry.name.empty() || entry.name.back() != '/') ++files;
        executor.ProgressTick();
        if (i + 1 < count && unzip.Next() != 0) {
            *why = "damaged entry directory after " + entry.name;
            return -1;
        }
    }
    executor.Counters().verified += files;
    return 0;
}

int CCompressOperation::CheckArchiveSize(CJobExecutor& executor) {
    if (!zip_.IsOpen()) return 0;
    sinceCheck_ = 0;
    const int64_t size = zip_.Size();
    if (size < 0) return 0;
    if (size / kMiB >= limitMiB_) {
        const std::string current = executor.CurrentArchive();
        return NewArchive(executor, current);
    }
    return 0;
}

int CCompressOperation::ReopenArchive(CJobExecutor& executor, const CFileItem& item) {
    const int level = executor.Job().from_level;
    if (item.Depth() <= level || item.parentLink == nullptr) return result::kFailed;
    const CFileItem* ancestor = &item;
    while (ancestor && ancestor->Depth() > level) ancestor = ancestor->parentLink;
    if (!ancestor) return result::kFailed;
    const std::string root = ArchiveRoot(executor, *ancestor);
    const std::string current = executor.CurrentArchive();
    if (current.empty()) {
        executor.RecordErrorText("No archive to add " + item.source + " to");
        return result::kFailed;
    }
    // A run killed while a part was open left no file of its name (parts
    // are named when they are closed), and its journal holds the name of
    // the part before: a full part is followed by the next one, a part
    // with room is added to, and a missing one is made anew.
    IFileSystem& fs = executor.FileSystem();
    FileInfo info;
    int code;
    if (!fs.Stat(current, &info).ok() || info.size / kMiB >= limitMiB_) {
        code = NewArchive(executor, current);
    } else if (zip_.Open(fs, current, true) == 0) {
        sinceCheck_ = 0;
        executor.DeferJournal();
        code = 0;
    } else if (const Status reason = zip_.WriteError(); !reason.ok()) {
        // The copy to add to could not be written (a full disk): the
        // archive is fine, and the next run adds to it.
        executor.RecordErrorText(ArchiveErrorText("Cannot write to the archive ", current, reason));
        return result::kCannotCreate;
    } else {
        // An archive that cannot be read any more is kept as it is; the
        // files go on in the next numbered part.
        code = NewArchive(executor, current);
    }
    if (code < 0) return code;
    root_ = root;
    return 0;
}

int CCompressOperation::AddFolderEntry(CJobExecutor& executor, const CFileItem& item) {
    if (!zip_.IsOpen()) {
        if (item.Depth() <= executor.Job().from_level) return result::kSkipped;
        int code = ReopenArchive(executor, item);
        if (code < 0) return code;
    }
    const std::string source = path::StripTrailingSlashes(item.source);
    std::string name = EntryName(source);
    if (name.empty()) return result::kSkipped;
    name += '/';
    FileInfo info;
    uint32_t dosTime = 0;
    uint32_t mode = 040755;
    if (executor.FileSystem().Stat(source, &info).ok()) {
        dosTime = UnixToDosTime(info.mtime.sec);
        mode = 040000 | (info.mode & 07777);
    }
    if (zip_.AddEntry(name, dosTime, mode, true, {}, 0, 0) != 0 || zip_.CloseEntry() != 0)
        return LosePart(executor, "Cannot write to the archive ");
    executor.Counters().folders += 1;
    return 0;
}

int CCompressOperation::AddFileEntry(CJobExecutor& executor, const CFileItem& item,
                                     const FileInfo& source) {
    const int64_t size = source.size;
    if (!zip_.IsOpen()) {
        if (item.Depth() <= executor.Job().from_level) {
            executor.Skipped() += size;
            return result::kSkipped;
        }
        int code = ReopenArchive(executor, item);
        if (code < 0) return code;
    }
    if (sinceCheck_ >= kSizeCheckBytes) {
        int code = CheckArchiveSize(executor);
        if (code < 0) return code;
    }
    const std::string name = EntryName(item.source);
    IFileSystem& fs = executor.FileSystem();
    std::unique_ptr<IFile> file;
    Status s = fs.OpenForRead(item.source, &file);
    if (!s.ok()) {
        executor.RecordError(s, item.source);
        return result::kCannotOpen;
    }
    // One buffer for every file: a tree of many small files would
    // otherwise allocate and clear it for each.
    if (buffer_.size() != kBlockSize) buffer_.resize(kBlockSize);
    std::vector<char>& buffer = buffer_;
    const std::string& password = executor.Job().password;
    // AES entries (the default) are authenticated by their MAC and store no
    // CRC; the traditional cipher needs the CRC before the data, so its files
    // are read twice.
    const ZipCipher cipher = executor.Job().HasFlag(ZIP_TRADITIONAL_ENCRYPTION)
                                 ? ZipCipher::kTraditional
                                 : ZipCipher::kAes256;
    const bool crcFirst = !password.empty() && cipher == ZipCipher::kTraditional;
    uLong crc = crc32(0, nullptr, 0);
    if (crcFirst) {
        for (;;) {
            size_t got = 0;
            s = file->Read(buffer.data(), buffer.size(), &got);
            if (!s.ok()) {
                executor.RecordError(s, item.source);
                return result::kCannotOpen;
            }
            if (got == 0) break;
            crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(got));
        }
        s = file->Seek(0);
        if (!s.ok()) {
            executor.RecordError(s, item.source);
            return result::kCannotOpen;
        }
    }
    if (zip_.AddEntry(name, UnixToDosTime(source.mtime.sec), 0100000 | (source.mode & 07777), false,
                      password, static_cast<uint32_t>(crc), size, cipher) != 0)
        return LosePart(executor, "Cannot write to the archive ");
    // A file that cannot go in whole fails, and its entry is taken out
    // again: a cut-off entry would stay beside the whole one that the run
    // after the user's fix adds.
    std::string failure;
    int64_t written = 0;
    for (;;) {
        size_t got = 0;
        s = file->Read(buffer.data(), buffer.size(), &got);
        if (!s.ok()) {
            failure = ErrorText(s, item.source);
            break;
        }
        if (got == 0) break;
        if (zip_.WriteEntry(buffer.data(), got) != 0) {
            if (!zip_.EntryOverflowed()) return LosePart(executor, "Cannot write to the archive ");
            failure =
                "The file grew past 4 GiB while it was compressed, so it is left out of "
                "the archive " +
                item.source;
            break;
        }
        written += static_cast<int64_t>(got);
        executor.ProgressTick();
    }
    if (failure.empty() && crcFirst && written != size) {
        // The file changed between the CRC pass and the copy.
        failure = "The file changed while it was being compressed " + item.source;
    }
    file->Close();
    if (!failure.empty()) {
        if (zip_.DropEntry() != 0) return LosePart(executor, "Cannot write to the archive ");
        executor.RecordErrorText(std::move(failure));
        return result::kArchiveFailed;
    }
    if (zip_.CloseEntry() != 0) return LosePart(executor, "Cannot write to the archive ");
    executor.Transferred() += size;
    sinceCheck_ += size;
    return 0;
}

}  // namespace kv
