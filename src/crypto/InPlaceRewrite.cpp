#include "crypto/InPlaceRewrite.h"

#include <vector>

#include "platform/Path.h"
#include "platform/System.h"

namespace kv {

namespace {

constexpr char kTempPrefix[] = ".kestrovane-";
constexpr char kOtherLinksPlainText[] = " has other hard links that would keep the plain text";
constexpr char kOtherLinksEncryptedText[] =
    " has other hard links that would keep the encrypted text";
constexpr char kChangedWhileEncryptedText[] = " changed while it was being encrypted; it was kept";
constexpr char kChangedWhileDecryptedText[] = " changed while it was being decrypted; it was kept";
// How much of a temporary file is written before its writing to the device
// is started: the disk works while the cipher goes on, and the Sync before
// the replacement has little left to wait for.
constexpr uint64_t kWritebackWindow = 8u << 20;

}  // namespace

CInPlaceRewrite::CInPlaceRewrite(const CryptoFileEnvironment& environment, const std::string& path,
                                 bool decrypting, std::string* error)
    : replace_(environment.replace),
      decrypting_(decrypting),
      fs_(environment.fileSystem ? *environment.fileSystem : IFileSystem::Default()),
      path_(path),
      error_(error) {}

// Opens the original. -9 on failure. A staging file that a killed run
// left beside it under its staging name goes first: the kill may have
// come after the new file took the original's place and before the
// original, moved to that name, was removed.
int CInPlaceRewrite::OpenSource(bool removeLeftover) {
    if (removeLeftover) RemoveLeftover();
    Status s = source_.OpenForRead(fs_, path_);
    if (!s.ok()) return Fail(CCryptoStreamHelper::kCannotOpen, s, path_);
    s = source_.File()->Stat(&info_);
    if (!s.ok()) return Fail(CCryptoStreamHelper::kCannotOpen, s, path_);
    return 0;
}

// A read-only original (no owner write bit) is not rewritten: -16.
int CInPlaceRewrite::CheckWritable() {
    if ((info_.mode & 0200) != 0) return 0;
    return Fail(CCryptoStreamHelper::kCannotReplace, Status::FromErrno(errc::kAccessDenied), path_);
}

// A file with more than one name is not rewritten: the new file takes
// the place of this name only, and the other names would go on showing
// the old contents (the plain text, after an ENCRYPT). -1.
int CInPlaceRewrite::CheckSingleLink(bool decrypting) {
    if (info_.links <= 1) return 0;
    if (error_) *error_ = path_ + (decrypting ? kOtherLinksEncryptedText : kOtherLinksPlainText);
    return CCryptoStreamHelper::kFailed;
}

// Creates the temporary file beside the original. -1 on failure. Where
// the file system allows, the file has no name until it is complete, so
// a killed run leaves nothing behind (after a killed DECRYPT that would
// be plain text); elsewhere it is a hidden file from the start.
int CInPlaceRewrite::CreateTemp() {
    folder_ = path::Parent(path_);
    if (folder_.empty())
        return Fail(CCryptoStreamHelper::kFailed, Status::FromErrno(errc::kInvalid), path_);
    std::unique_ptr<IFile> file;
    Status s = fs_.CreateUnnamedFile(folder_, &file);
    // Without unnamed files the staging name follows from the original's,
    // so that the step redone after a kill replaces the leftover.
    if (s.code() == errc::kNotSupported) s = fs_.CreateStagingFile(path_, &tempPath_, &file);
    if (s.code() == errc::kNotSupported)
        s = fs_.CreateTempFile(folder_, kTempPrefix, &tempPath_, &file);
    if (!s.ok()) {
        tempPath_.clear();
        return Fail(CCryptoStreamHelper::kFailed, s, folder_);
    }
    temp_.Attach(std::move(file));
    temp_.SetWritebackWindow(kWritebackWindow);
    return 0;
}

// A failure of the content copy: the system's reason when one of the
// files has it, else a plain I/O error. An original that grew or
// shrank meanwhile is said to have changed.
int CInPlaceRewrite::FailCopy() {
    FileInfo now;
    if (source_.File() && source_.File()->Stat(&now).ok() &&
        (now.size != info_.size || now.mtime != info_.mtime))
        return FailChanged();
    if (!temp_.LastStatus().ok())
        return Fail(CCryptoStreamHelper::kFailed, temp_.LastStatus(), TempName());
    if (!source_.LastStatus().ok())
        return Fail(CCryptoStreamHelper::kFailed, source_.LastStatus(), path_);
    return Fail(CCryptoStreamHelper::kFailed, Status::FromErrno(errc::kIo), path_);
}

int CInPlaceRewrite::Fail(int code, const Status& status, const std::string& where) {
    if (error_) *error_ = ErrorText(status.ok() ? Status::FromErrno(errc::kIo) : status, where);
    return code;
}

int CInPlaceRewrite::FailChanged() {
    if (error_)
        *error_ = path_ + (decrypting_ ? kChangedWhileDecryptedText : kChangedWhileEncryptedText);
    return CCryptoStreamHelper::kFailed;
}

int CInPlaceRewrite::FailText(int code, const std::string& text) {
    if (error_) *error_ = text + " " + path_;
    return code;
}

// A failure whose text follows the path ("<path>: ...").
int CInPlaceRewrite::FailAfterPath(int code, const char* text) {
    if (error_) *error_ = path_ + text;
    return code;
}

// Carries owner, extended attributes, permissions and times over, waits
// until the new contents are on the device, closes both files and
// renames the temporary file over the original. The original's contents
// are only ever dropped once the new ones would survive a crash.
// 0, -1 or -16.
int CInPlaceRewrite::Replace() {
    if (int code = PrepareReplace()) return code;
    if (int code = SyncNew()) return code;
    return Install();
}

int CInPlaceRewrite::PrepareReplace() {
    // The owner first: a change of owner drops file capabilities, which
    // the attributes then bring back.
    if (int code = KeepOwner()) return code;
    if (int code = KeepAttributes()) return code;
    temp_.File()->SetMode(info_.mode & 0777);
    temp_.File()->SetTimes(info_.atime, info_.mtime);
    return 0;
}

int CInPlaceRewrite::SyncNew() {
    if (!temp_.Sync()) return Fail(CCryptoStreamHelper::kFailed, temp_.LastStatus(), TempName());
    return 0;
}

uint64_t CInPlaceRewrite::NewFileDevice() {
    FileInfo made;
    return temp_.File() && temp_.File()->Stat(&made).ok() ? made.device : 0;
}

int CInPlaceRewrite::Install() {
    if (tempPath_.empty()) {  // still unnamed
        Status s = temp_.File()->LinkAsStaging(path_, &tempPath_);
        if (!s.ok()) {
            tempPath_.clear();
            return Fail(CCryptoStreamHelper::kFailed, s, folder_);
        }
    }
    FileInfo made;
    if (!temp_.File()->Stat(&made).ok()) made = FileInfo();
    source_.Close();
    if (!temp_.Close()) return Fail(CCryptoStreamHelper::kFailed, temp_.LastStatus(), tempPath_);
    // The path must still hold the original as it was read: an editor
    // may have saved a newer version over it (a new file renamed over
    // the path), or written to it, while it was being rewritten.
    FileInfo now;
    if (!fs_.Stat(path_, &now).ok() || !now.UnchangedFrom(info_)) return FailChanged();
    // Swapping the two in one step closes the window between that check
    // and the replacement: whatever the path held at the swap is now at
    // the staging name, and is put back unless it is the original.
    Status swapped = fs_.Exchange(tempPath_, path_);
    if (swapped.ok()) return FinishExchange(made);
    Status s = replace_ ? replace_(tempPath_, path_) : fs_.Rename(tempPath_, path_);
    if (!s.ok()) return Fail(CCryptoStreamHelper::kCannotReplace, s, path_);
    tempPath_.clear();  // it is the original now
    return 0;
}

// After the swap the staging name holds what the path held. The
// original (same file, size and modification time; the swap itself
// changes its change time) is removed; anything else is swapped back
// while the path still holds the new file, and the item fails.
int CInPlaceRewrite::FinishExchange(const FileInfo& made) {
    FileInfo previous;
    if (fs_.Stat(tempPath_, &previous).ok() && previous.SameFileAs(info_) &&
        previous.type == info_.type && previous.size == info_.size &&
        previous.mtime == info_.mtime) {
        RemoveReplacedOriginal();
        tempPath_.clear();
        return 0;
    }
    FileInfo atPath;
    if (fs_.Stat(path_, &atPath).ok() && atPath.SameFileAs(made) &&
        fs_.Exchange(tempPath_, path_).ok()) {
        return FailChanged();  // the new file is at the staging name again; Discard drops it
    }
    // The path changed once more since the swap: nothing more is moved,
    // and both files stay where they are.
    tempPath_.clear();
    return FailChanged();
}

void CInPlaceRewrite::RemoveLeftover() {
    const std::string staged = StagingPathFor(path_);
    FileInfo info;
    if (!fs_.Stat(staged, &info).ok() || !info.IsRegular()) return;
    tempPath_ = staged;
    RemoveTemp();
    tempPath_.clear();
}

// The new file belongs to the running user. It gets the original's owner
// and group where the process may give them: the superuser always; any
// other user may not give a file away, and then keeps at least the
// original's group when it is one of the user's groups. A refusal the
// superuser meets (a file system that maps ownership) fails the item.
int CInPlaceRewrite::KeepOwner() {
    FileInfo made;
    Status s = temp_.File()->Stat(&made);
    if (!s.ok()) return Fail(CCryptoStreamHelper::kFailed, s, TempName());
    if (made.owner == info_.owner && made.group == info_.group) return 0;
    s = temp_.File()->SetOwner(info_.owner, info_.group);
    if (s.ok()) return 0;
    if (s.code() != errc::kNotPermitted || RunningAsRoot())
        return Fail(CCryptoStreamHelper::kFailed, s, path_);
    if (made.group == info_.group) return 0;
    s = temp_.File()->SetOwner(made.owner, info_.group);
    if (s.ok() || s.code() == errc::kNotPermitted) return 0;
    return Fail(CCryptoStreamHelper::kFailed, s, path_);
}

// The original's extended attributes (ACLs, security labels, "user."
// attributes) are set on the new file, and the ones it got from its
// folder that the original lacks are taken off again. An attribute that
// cannot be kept fails the item: the file would lose, say, its access
// rules without a word.
int CInPlaceRewrite::KeepAttributes() {
    IFile& original = *source_.File();
    IFile& made = *temp_.File();
    std::vector<std::string> names;
    Status s = original.ListAttributes(&names);
    if (s.code() == errc::kNotSupported) return 0;  // the folder's file system has none
    if (!s.ok()) return Fail(CCryptoStreamHelper::kFailed, s, path_);
    std::vector<std::string> inherited;
    if (!made.ListAttributes(&inherited).ok()) inherited.clear();
    std::string value, current;
    for (const std::string& name : names) {
        s = original.GetAttribute(name, &value);
        if (!s.ok()) return FailAttribute(s, name);
        if (made.GetAttribute(name, &current).ok() && current == value) continue;
        s = made.SetAttribute(name, value);
        if (!s.ok()) return FailAttribute(s, name);
    }
    for (const std::string& name : inherited) {
        bool kept = false;
        for (const std::string& n : names) kept = kept || n == name;
        // A label the system insists on stays; the file is then as any
        // new file of the folder would be.
        if (!kept) made.RemoveAttribute(name);
    }
    return 0;
}

int CInPlaceRewrite::FailAttribute(const Status& status, const std::string& name) {
    if (error_)
        *error_ = "Cannot keep the extended attribute " + name + ": " + ErrorText(status, path_);
    return CCryptoStreamHelper::kFailed;
}

void CInPlaceRewrite::Discard() {
    source_.Close();
    temp_.Close();
    if (tempPath_.empty()) return;
    RemoveTemp();
    tempPath_.clear();
}

void CInPlaceRewrite::RemoveReplacedOriginal() {
    // Its name goes now; its blocks may be freed on the file system's own
    // threads afterwards, so that a run of small files does not wait for
    // the device's discard of each original in turn.
    if (!fs_.RemoveFileFreeingLater(tempPath_).ok()) RemoveTemp();
}

void CInPlaceRewrite::RemoveTemp() {
    if (!fs_.RemoveFile(tempPath_).ok()) {
        FileInfo info;
        if (fs_.Stat(tempPath_, &info).ok() && (info.mode & 0200) == 0) {
            fs_.SetMode(tempPath_, info.mode | 0200);
            fs_.RemoveFile(tempPath_);
        }
    }
}

}  // namespace kv
