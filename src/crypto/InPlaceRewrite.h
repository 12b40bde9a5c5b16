#pragma once
// CInPlaceRewrite is the open original and its temporary companion of one
// in-place encryption or decryption (CCryptoStreamHelper::EncryptFile,
// DecryptFile): the original is opened and checked, the new contents are
// written into a temporary file beside it (unnamed where the file system
// allows, else under the original's hidden staging name), and the new file
// takes the original's place only once it is on the device and the original
// is still as it was read. Whatever happens, the temporary file is gone
// afterwards unless Install put it in the original's place.
//
// Not thread-safe: one thread at a time uses a rewrite.

#include <cstdint>
#include <functional>
#include <string>

#include "crypto/CryptoStreamHelper.h"
#include "crypto/FileStream.h"
#include "platform/FileSystem.h"

namespace kv {

class CInPlaceRewrite {
  public:
    CInPlaceRewrite(const CryptoFileEnvironment& environment, const std::string& path,
                    bool decrypting, std::string* error);
    ~CInPlaceRewrite() { Discard(); }
    CInPlaceRewrite(const CInPlaceRewrite&) = delete;
    CInPlaceRewrite& operator=(const CInPlaceRewrite&) = delete;

    // Where failures are told from now on (null: nowhere); a rewrite handed
    // to a CRewriteBatch outlives the call that started it.
    void SetErrorSink(std::string* error) { error_ = error; }

    // Opens the original. -9 on failure. A staging file that a killed run
    // left beside it under its staging name goes first: the kill may have
    // come after the new file took the original's place and before the
    // original, moved to that name, was removed.
    int OpenSource(bool removeLeftover = true);

    // A read-only original (no owner write bit) is not rewritten: -16.
    int CheckWritable();

    // A file with more than one name is not rewritten: the new file takes
    // the place of this name only, and the other names would go on showing
    // the old contents (the plain text, after an ENCRYPT). -1.
    int CheckSingleLink(bool decrypting);

    // Creates the temporary file beside the original. -1 on failure. Where
    // the file system allows, the file has no name until it is complete, so
    // a killed run leaves nothing behind (after a killed DECRYPT that would
    // be plain text); elsewhere it is a hidden file from the start.
    int CreateTemp();

    CFileStream& Source() { return source_; }
    CFileStream& Temp() { return temp_; }
    const FileInfo& SourceInfo() const { return info_; }
    const std::string& Path() const { return path_; }

    // A failure of the content copy: the system's reason when one of the
    // files has it, else a plain I/O error. An original that grew or
    // shrank meanwhile is said to have changed.
    int FailCopy();

    int Fail(int code, const Status& status, const std::string& where);

    int FailChanged();

    int FailText(int code, const std::string& text);

    // A failure whose text follows the path ("<path>: ...").
    int FailAfterPath(int code, const char* text);

    // Carries owner, extended attributes, permissions and times over, waits
    // until the new contents are on the device, closes both files and
    // renames the temporary file over the original. The original's contents
    // are only ever dropped once the new ones would survive a crash.
    // 0, -1 or -16. The same as PrepareReplace, SyncNew and Install in turn.
    int Replace();

    // The steps of Replace, for a rewrite whose flush is shared with others
    // (CRewriteBatch): the owner, attributes, permissions and times carried
    // over (-1 on failure); then the new contents flushed (by SyncNew, or
    // by a flush of the whole file system the batch makes); then Install,
    // which must only come once the new contents are on the device.
    int PrepareReplace();
    int SyncNew();
    int Install();
    // Closes the original once its contents and attributes were read, so
    // that a rewrite waiting in a batch holds one open file.
    void CloseSource() { source_.Close(); }
    // The device of the new file (0 when unknown).
    uint64_t NewFileDevice();
    // The folder of the original (and of the new file), once CreateTemp ran.
    const std::string& Folder() const { return folder_; }

  private:
    // After the swap the staging name holds what the path held. The
    // original (same file, size and modification time; the swap itself
    // changes its change time) is removed; anything else is swapped back
    // while the path still holds the new file, and the item fails.
    int FinishExchange(const FileInfo& made);

    void RemoveLeftover();

    // The new file belongs to the running user. It gets the original's owner
    // and group where the process may give them: the superuser always; any
    // other user may not give a file away, and then keeps at least the
    // original's group when it is one of the user's groups. A refusal the
    // superuser meets (a file system that maps ownership) fails the item.
    int KeepOwner();

    // The original's extended attributes (ACLs, security labels, "user."
    // attributes) are set on the new file, and the ones it got from its
    // folder that the original lacks are taken off again. An attribute that
    // cannot be kept fails the item: the file would lose, say, its access
    // rules without a word.
    int KeepAttributes();

    int FailAttribute(const Status& status, const std::string& name);

    // What a failure of the temporary file names: its path, or its folder
    // while it has none.
    const std::string& TempName() const { return tempPath_.empty() ? folder_ : tempPath_; }

    void Discard();

    // Removes the original, swapped to the staging name by Install.
    void RemoveReplacedOriginal();
    void RemoveTemp();

    std::function<Status(const std::string& from, const std::string& to)> replace_;
    bool decrypting_;
    IFileSystem& fs_;
    std::string path_;
    std::string* error_;
    CFileStream source_;
    CFileStream temp_;
    FileInfo info_;
    std::string folder_;
    std::string tempPath_;  // empty while the temporary file has no name
};

}  // namespace kv
