#include "exec/RenameOperation.h"

#include "exec/JobExecutor.h"
#include "exec/UniquePath.h"
#include "platform/Path.h"
#include "rename/PhotoDate.h"
#include "text/FileName.h"

namespace kv {

namespace {

constexpr int32_t kNumberingInFolders = 0;
constexpr int32_t kNumberingInTopFolders = 1;

std::string NameProblem(const std::string& name, const char* problem, const std::string& path) {
    return "The new name \"" + name + "\" " + problem + " " + path;
}

}  // namespace

CRenameOperation::CRenameOperation() : template_(std::make_unique<CRenamingTemplate>()) {}
CRenameOperation::~CRenameOperation() = default;

int CRenameOperation::Prepare(CJobExecutor& executor) {
    const CJob& job = executor.Job();
    prepared_ = template_->Configure(job.HasFlag(CHANGE_NAME), job.HasFlag(CHANGE_EXTENSION),
                                     job.HasFlag(REFERENCE_NAME), job.HasFlag(SKIP_UNMATCHED),
                                     job.name_template, job.extension_template, job.reference);
    template_->SetSerialOffset(executor.FileSeq());
    itemNeeds_ = prepared_ ? template_->ItemNeeds() : 0;
    if (!prepared_) {
        executor.RecordErrorText("Invalid format for rename template.");
        return -1;
    }
    return 0;
}

int CRenameOperation::OnFolderEnter(CJobExecutor& executor, CFileItem& item) {
    // Numbering in top folders starts again at every source folder.
    if (executor.Job().numbering_mode == kNumberingInTopFolders && item.parent == 0) {
        template_->Reset();
        executor.FileSeq() = template_->GetSerialUsed();
    }
    return 0;
}

FileQueueing CRenameOperation::QueueingOfFiles(const CJob& job) const {
    return job.HasFlag(RENAME_FILES) ? FileQueueing::kQueue : FileQueueing::kCountProcessed;
}

bool CRenameOperation::RenamesFolder(const CJob& job, const CFileItem& item) const {
    if (!job.HasFlag(RENAME_FOLDERS)) return false;
    return item.parent != 0 || job.HasFlag(RENAME_SOURCE_FOLDERS);
}

int CRenameOperation::FolderFinalStep(CJobExecutor& executor, CFileItem& item) {
    if (!RenamesFolder(executor.Job(), item)) return 0;
    int code = RenameItem(executor, item, true);
    if (code == 0) executor.Counters().folders += 1;
    return code;
}

int CRenameOperation::FileStep(CJobExecutor& executor, CFileItem& item, const FileInfo* source) {
    // The executor's lstat of the file serves the undo record too.
    seenSource_ = source;
    const int code = RenameItem(executor, item, source != nullptr);
    seenSource_ = nullptr;
    return code;
}

int CRenameOperation::OnMissingSource(CJobExecutor& executor, CFileItem& item) {
    // A file that is gone goes through its usual step, which tells a rename
    // already done by a killed run from a lost file.
    if (item.state != QueueItemState::ITEM_DONE) return kNotHandled;
    // A folder whose contents are done went away before its own rename. Its
    // final step would have done nothing unless it is to be renamed.
    if (!executor.InScope(item) || !RenamesFolder(executor.Job(), item))
        return result::kItemFinished;
    int code = RenameItem(executor, item, false);
    if (code == 0) executor.Counters().folders += 1;
    return code >= 0 || code == result::kSkipped ? result::kItemFinished : code;
}

int CRenameOperation::Fail(CJobExecutor& executor, std::string text) {
    failure_ = std::move(text);
    executor.RecordErrorText(failure_);
    return result::kFailed;
}

int CRenameOperation::RenameItem(CJobExecutor& executor, CFileItem& item, bool sourceSeen) {
    failure_.clear();
    wanted_.clear();
    std::string movedTo;
    const int code = RenameItemTo(executor, item, sourceSeen, &movedTo);
    if (listener_) {
        if (code == 0)
            listener_({item.source, movedTo, {}, wanted_, false, noDateTaken_});
        else if (code != result::kSkipped)
            listener_({item.source, {}, failure_, wanted_, false, noDateTaken_});
        else if (!failure_.empty())  // skipped because the new name is taken
            listener_({item.source, {}, failure_, wanted_, true, noDateTaken_});
    }
    return code;
}

int CRenameOperation::RenameItemTo(CJobExecutor& executor, CFileItem& item, bool sourceSeen,
                                   std::string* movedTo) {
    if (!prepared_) {
        // Templates that do not parse can only come from an edited catalogue.
        return Fail(executor, "Invalid format for rename template. " + item.source);
    }
    const CJob& job = executor.Job();
    if (job.numbering_mode == kNumberingInFolders) template_->SetSerialOffset(item.sequence);
    // The item's own facts, looked up only when a template or the order by
    // date taken reads them.
    noDateTaken_ = false;
    const bool orderByTaken = job.rename_order == RenameOrder::kTaken;
    if (itemNeeds_ != 0 || orderByTaken) {
        CRenamingTemplate::CItemFacts facts;
        facts.folder = path::FileName(path::Parent(item.source));
        FileInfo info;
        const bool found = seenSource_ != nullptr
                               ? (info = *seenSource_, true)
                               : executor.FileSystem().Stat(item.source, &info).ok();
        if (found) facts.modified = static_cast<std::time_t>(info.mtime.sec);
        if ((itemNeeds_ & CRenamingTemplate::NEEDS_TAKEN) != 0 || orderByTaken) {
            facts.has_taken = found && info.IsRegular() &&
                              CPhotoDate::Read(executor.FileSystem(), item.source, &facts.taken);
            // Folders have no date taken to miss.
            noDateTaken_ = !facts.has_taken && !(found && info.IsDirectory());
        }
        template_->SetItemFacts(std::move(facts));
    }
    const std::string oldName = path::FileName(item.source);
    std::string newName;
    const CRenamingTemplate::NameOutcome outcome = template_->GenerateName(oldName, &newName);
    if (outcome == CRenamingTemplate::NO_NAME) return result::kSkipped;
    executor.FileSeq() = template_->GetSerialUsed();

    // Names compare exactly on Linux: a change of letter case is a real
    // rename, only a byte-identical name is left alone.
    if (newName == oldName) return result::kSkipped;
    wanted_ = newName;
    // A produced name is only ever a name in the item's own folder: "sub/x",
    // "../x" or a date with "/" would move the item elsewhere (or fail in ways
    // that look like success), an empty base would hide a visible file, and
    // an overlong name cannot be given.
    if (outcome == CRenamingTemplate::EMPTY_BASE)
        return Fail(executor,
                    NameProblem(newName, "has no name before its extension", item.source));
    if (!CFileName::IsPlain(newName))
        return Fail(executor, NameProblem(newName, "is not a valid file name", item.source));
    if (newName.size() > kMaxNameBytes)
        return Fail(executor, NameProblem(newName, "is longer than 255 bytes", item.source));

    const std::string newPath = path::Join(path::Parent(item.source), newName);
    IFileSystem& fs = executor.FileSystem();
    if (!sourceSeen) {
        FileInfo info;
        const Status source = fs.Stat(item.source, &info);
        if (source.IsNotFound()) {
            // A resumed run redoes what came after the last saved queue; the
            // run before may have renamed this item and been ended at once.
            // The undo record tells where it went: a name made from the
            // file's own dates or taken free names cannot be made again
            // once the source is gone.
            std::string noted;
            if (item.loaded && executor.NotedMoveOf(item.source, &noted) && fs.Exists(noted)) {
                *movedTo = noted;
                RenameBackup(executor, item, *movedTo);
                return 0;
            }
            if (!item.loaded || !fs.Exists(newPath))
                return Fail(executor, ErrorText(source, item.source));
            *movedTo = newPath;
            RenameBackup(executor, item, *movedTo);
            return 0;
        }
    }

    const bool resolve = job.HasFlag(RESOLVE_CONFLICTS);
    const int code = MoveToFreeName(executor, item.source, newPath, resolve, false, movedTo,
                                    &failure_, sourceSeen ? seenSource_ : nullptr);
    if (code != 0) return code;
    RenameBackup(executor, item, *movedTo);
    return 0;
}

void CRenameOperation::RenameBackup(CJobExecutor& executor, const CFileItem& item,
                                    const std::string& movedTo) {
    if (!executor.Job().HasBackup()) return;
    // Only files follow on the backup drive, and to the very name the
    // original got; when that name is taken there the copy keeps its old
    // name rather than replace anything. The outcome does not change the item's.
    const std::string oldBackup = executor.BackupPath(item.source);
    FileInfo info;
    if (!executor.FileSystem().Stat(oldBackup, &info).ok() || info.IsDirectory()) return;
    std::string backupMovedTo, backupError;
    MoveToFreeName(executor, oldBackup, executor.BackupPath(movedTo), false, false, &backupMovedTo,
                   &backupError);
}

int CRenameOperation::MoveResolvingConflicts(CJobExecutor& executor, const std::string& from,
                                             const std::string& to, bool resolve) {
    std::string movedTo, error;
    return MoveToFreeName(executor, from, to, resolve, true, &movedTo, &error);
}

int CRenameOperation::MoveToFreeName(CJobExecutor& executor, const std::string& from,
                                     const std::string& to, bool resolve, bool goneCountsAsMoved,
                                     std::string* movedTo, std::string* error,
                                     const FileInfo* fromInfo) {
    IFileSystem& fs = executor.FileSystem();
    std::string destination = to;
    auto fail = [&](std::string text, int code) {
        *error = std::move(text);
        executor.RecordErrorText(*error);
        return code;
    };
    // The move itself, which never replaces, tells whether the name is
    // taken: no lookup before it.
    Status s = executor.TryMoveNoted(from, destination, false, fromInfo);
    if (s.IsExists()) {
        const std::string taken = ErrorText(Status::FromErrno(errc::kExists), from);
        if (!resolve) return fail(taken, result::kSkipped);
        if (!MakeUniquePath(fs, to, &destination)) return fail(taken, result::kFailed);
        const std::string freeName = path::FileName(destination);
        if (freeName.size() > kMaxNameBytes)
            return fail(NameProblem(freeName, "is longer than 255 bytes", from), result::kFailed);
        s = executor.TryMoveNoted(from, destination, false, fromInfo);
    }
    if (s.ok() || (goneCountsAsMoved && s.IsNotFound())) {
        *movedTo = destination;
        return 0;
    }
    return fail(ErrorText(s, from), result::kFailed);
}

}  // namespace kv
