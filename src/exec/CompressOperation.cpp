#include "exec/CompressOperation.h"

#include <vector>

#include <zlib.h>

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
        std::string candidate =
            path::Join(folder, prefix + std::to_string(number + i) + ")" +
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
        executor.RecordErrorText("The job has no password for its encrypted archives, so none is "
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

std::string CCompressOperation::ArchiveRoot(CJobExecutor& executor,
                                            const CFileItem& folder) const {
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
        AddFolderEntry(executor, item);
    }
    return 0;
}

int CCompressOperation::FolderFinalStep(CJobExecutor& executor, CFileItem& item) {
    if (item.Depth() == executor.Job().from_level) return CloseArchive(executor);
    return 0;
}

int CCompressOperation::FileStep(CJobExecutor& executor, CFileItem& item,
                                 const FileInfo* source) {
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
    if (!EntryName(source).empty()) AddFolderEntry(executor, folder);
    return 0;
}

int CCompressOperation::NewArchive(CJobExecutor& executor, const std::string& p) {
    // The open part takes its name when it is closed, so the next free
    // name is known only after that. A part that could not be finished
    // fails the step that closed it; the files go on in the next part.
    const int closed = zip_.IsOpen() ? CloseArchive(executor) : 0;
    std::string target;
    if (!FreeArchivePath(executor.FileSystem(), p, &target)) {
        executor.RecordErrorText("No free numbered name for the archive " + p);
        return result::kFailed;
    }
    if (zip_.Open(executor.FileSystem(), target, false) != 0) {
        executor.RecordErrorText("Cannot create the archive " + target);
        return result::kCannotOpen;
    }
    sinceCheck_ = 0;
    executor.CurrentArchive() = target;
    // The part has no name until it is closed: a run killed before then
    // redoes the steps that went into it, in a part of the same name.
    executor.DeferJournal();
    return closed;
}

int CCompressOperation::CloseArchive(CJobExecutor& executor) {
    int code = 0;
    if (zip_.IsOpen())
        code = FinishPart(executor);
    else
        executor.CommitJournal();
    executor.CurrentArchive().clear();
    return code;
}

int CCompressOperation::FinishPart(CJobExecutor& executor) {
    const std::string archive = executor.CurrentArchive();
    if (zip_.Finish() != 0) {
        // The part is gone. Its files left the queue with their steps, so
        // this failure is what tells of them.
        executor.CommitJournal();
        executor.RecordErrorText("Cannot finish the archive " + archive);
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
    if (code != 0) {
        executor.RecordErrorText("Cannot give the archive its name " + archive);
        return result::kArchiveFailed;
    }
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
    int code = zip_.AddEntry(name, dosTime, mode, true, {}, 0, 0);
    if (code < 0) {
        executor.RecordErrorText("Cannot add the folder entry " + name + " to " +
                                 executor.CurrentArchive());
        return code;
    }
    zip_.CloseEntry();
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
    uLong crc = crc32(0, nullptr, 0);
    if (!password.empty()) {
        for (;;) {
            size_t got = 0;
            s = file->Read(buffer.data(), buffer.size(), &got);
            if (!s.ok()) {
                executor.RecordError(s, item.source);
                return result::kCannotOpen;
            }
            if (got == 0) break;
            crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()),
                        static_cast<uInt>(got));
        }
        s = file->Seek(0);
        if (!s.ok()) {
            executor.RecordError(s, item.source);
            return result::kCannotOpen;
        }
    }
    int code = zip_.AddEntry(name, UnixToDosTime(source.mtime.sec), 0100000 | (source.mode & 07777),
                             false, password, static_cast<uint32_t>(crc), size);
    if (code < 0) {
        executor.RecordErrorText("Cannot add the entry " + name + " to " +
                                 executor.CurrentArchive());
        return code;
    }
    int64_t written = 0;
    for (;;) {
        size_t got = 0;
        s = file->Read(buffer.data(), buffer.size(), &got);
        if (!s.ok()) {
            // The entry is ended as it is; the item fails so the user knows.
            executor.RecordError(s, item.source);
            code = result::kArchiveFailed;
            break;
        }
        if (got == 0) break;
        if (zip_.WriteEntry(buffer.data(), got) != 0) {
            executor.RecordErrorText(
                zip_.EntryOverflowed()
                    ? "The file grew past 4 GiB while it was compressed, so its entry holds "
                      "only its first bytes " + item.source
                    : "Cannot write to the archive " + executor.CurrentArchive());
            code = result::kArchiveFailed;
            break;
        }
        written += static_cast<int64_t>(got);
        executor.ProgressTick();
    }
    if (code == 0 && !password.empty() && written != size) {
        // The file changed between the CRC pass and the copy.
        executor.RecordErrorText("The file changed while it was being compressed " + item.source);
        code = result::kArchiveFailed;
    }
    file->Close();
    if (zip_.CloseEntry() != 0 && code == 0) {
        executor.RecordErrorText("Cannot finish the entry " + name + " in the archive " +
                                 executor.CurrentArchive());
        code = result::kArchiveFailed;
    }
    if (code < 0) return code;
    executor.Transferred() += size;
    sinceCheck_ += size;
    return 0;
}

}  // namespace kv
