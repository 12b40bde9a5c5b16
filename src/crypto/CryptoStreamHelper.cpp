#include "crypto/CryptoStreamHelper.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "crypto/CryptoContext.h"
#include "crypto/CryptoInputStream.h"
#include "crypto/CryptoPrimitives.h"
#include "crypto/FileStream.h"
#include "crypto/ReadAhead.h"
#include "crypto/SubStream.h"
#include "platform/Path.h"
#include "platform/System.h"

namespace kv {

namespace {

constexpr char kTempPrefix[] = ".kestrovane-";
constexpr char kWrongPasswordText[] = "Wrong password";
constexpr char kShortHeaderText[] = "The encrypted file is shorter than its header";
constexpr char kOtherLinksPlainText[] = " has other hard links that would keep the plain text";
constexpr char kOtherLinksEncryptedText[] =
    " has other hard links that would keep the encrypted text";
constexpr char kChangedWhileEncryptedText[] = " changed while it was being encrypted; it was kept";
constexpr char kChangedWhileDecryptedText[] = " changed while it was being decrypted; it was kept";
// How much of a temporary file is written before its writing to the device
// is started: the disk works while the cipher goes on, and the Sync before
// the replacement has little left to wait for.
constexpr uint64_t kWritebackWindow = 8u << 20;

// The open original and its temporary companion of one EncryptFile or
// DecryptFile call. Whatever happens, the temporary file is gone afterwards
// unless Replace put it in the original's place.
class CInPlaceRewrite {
  public:
    CInPlaceRewrite(const CryptoFileEnvironment& environment, const std::string& path,
                    bool decrypting, std::string* error)
        : env_(environment),
          decrypting_(decrypting),
          fs_(environment.fileSystem ? *environment.fileSystem : IFileSystem::Default()),
          path_(path),
          error_(error) {}

    ~CInPlaceRewrite() { Discard(); }

    // Opens the original. -9 on failure. A staging file that a killed run
    // left beside it under its staging name goes first: the kill may have
    // come after the new file took the original's place and before the
    // original, moved to that name, was removed.
    int OpenSource() {
        RemoveLeftover();
        Status s = source_.OpenForRead(fs_, path_);
        if (!s.ok()) return Fail(CCryptoStreamHelper::kCannotOpen, s, path_);
        s = source_.File()->Stat(&info_);
        if (!s.ok()) return Fail(CCryptoStreamHelper::kCannotOpen, s, path_);
        return 0;
    }

    // A read-only original (no owner write bit) is not rewritten: -16.
    int CheckWritable() {
        if ((info_.mode & 0200) != 0) return 0;
        return Fail(CCryptoStreamHelper::kCannotReplace, Status::FromErrno(errc::kAccessDenied),
                    path_);
    }

    // A file with more than one name is not rewritten: the new file takes
    // the place of this name only, and the other names would go on showing
    // the old contents (the plain text, after an ENCRYPT). -1.
    int CheckSingleLink(bool decrypting) {
        if (info_.links <= 1) return 0;
        if (error_)
            *error_ = path_ + (decrypting ? kOtherLinksEncryptedText : kOtherLinksPlainText);
        return CCryptoStreamHelper::kFailed;
    }

    // Creates the temporary file beside the original. -1 on failure. Where
    // the file system allows, the file has no name until it is complete, so
    // a killed run leaves nothing behind (after a killed DECRYPT that would
    // be plain text); elsewhere it is a hidden file from the start.
    int CreateTemp() {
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

    CFileStream& Source() { return source_; }
    CFileStream& Temp() { return temp_; }
    const FileInfo& SourceInfo() const { return info_; }
    const std::string& Path() const { return path_; }

    // A failure of the content copy: the system's reason when one of the
    // files has it, else a plain I/O error. An original that grew or
    // shrank meanwhile is said to have changed.
    int FailCopy() {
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

    int Fail(int code, const Status& status, const std::string& where) {
        if (error_) *error_ = ErrorText(status.ok() ? Status::FromErrno(errc::kIo) : status, where);
        return code;
    }

    int FailChanged() {
        if (error_)
            *error_ =
                path_ + (decrypting_ ? kChangedWhileDecryptedText : kChangedWhileEncryptedText);
        return CCryptoStreamHelper::kFailed;
    }

    int FailText(int code, const std::string& text) {
        if (error_) *error_ = text + " " + path_;
        return code;
    }

    // Carries owner, extended attributes, permissions and times over, waits
    // until the new contents are on the device, closes both files and
    // renames the temporary file over the original. The original's contents
    // are only ever dropped once the new ones would survive a crash.
    // 0, -1 or -16.
    int Replace() {
        // The owner first: a change of owner drops file capabilities, which
        // the attributes then bring back.
        if (int code = KeepOwner()) return code;
        if (int code = KeepAttributes()) return code;
        temp_.File()->SetMode(info_.mode & 0777);
        temp_.File()->SetTimes(info_.atime, info_.mtime);
        if (!temp_.Sync())
            return Fail(CCryptoStreamHelper::kFailed, temp_.LastStatus(), TempName());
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
        if (!temp_.Close())
            return Fail(CCryptoStreamHelper::kFailed, temp_.LastStatus(), tempPath_);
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
        Status s = env_.replace ? env_.replace(tempPath_, path_) : fs_.Rename(tempPath_, path_);
        if (!s.ok()) return Fail(CCryptoStreamHelper::kCannotReplace, s, path_);
        tempPath_.clear();  // it is the original now
        return 0;
    }

  private:
    // After the swap the staging name holds what the path held. The
    // original (same file, size and modification time; the swap itself
    // changes its change time) is removed; anything else is swapped back
    // while the path still holds the new file, and the item fails.
    int FinishExchange(const FileInfo& made) {
        FileInfo previous;
        if (fs_.Stat(tempPath_, &previous).ok() && previous.SameFileAs(info_) &&
            previous.type == info_.type && previous.size == info_.size &&
            previous.mtime == info_.mtime) {
            RemoveTemp();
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

    void RemoveLeftover() {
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
    int KeepOwner() {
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
    int KeepAttributes() {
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

    int FailAttribute(const Status& status, const std::string& name) {
        if (error_)
            *error_ =
                "Cannot keep the extended attribute " + name + ": " + ErrorText(status, path_);
        return CCryptoStreamHelper::kFailed;
    }

    // What a failure of the temporary file names: its path, or its folder
    // while it has none.
    const std::string& TempName() const { return tempPath_.empty() ? folder_ : tempPath_; }

    void Discard() {
        source_.Close();
        temp_.Close();
        if (tempPath_.empty()) return;
        RemoveTemp();
        tempPath_.clear();
    }

    void RemoveTemp() {
        if (!fs_.RemoveFile(tempPath_).ok()) {
            FileInfo info;
            if (fs_.Stat(tempPath_, &info).ok() && (info.mode & 0200) == 0) {
                fs_.SetMode(tempPath_, info.mode | 0200);
                fs_.RemoveFile(tempPath_);
            }
        }
    }

    const CryptoFileEnvironment& env_;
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

CopyControl ControlOf(const CryptoFileEnvironment& environment, int64_t sourceSize) {
    CopyControl control;
    control.chunkSize = environment.bufferSize < 4096 ? 4096 : environment.bufferSize;
    control.stopRequested = environment.stopRequested;
    control.progress = environment.progress;
    // A helper thread pays for itself only over several chunks.
    control.readAhead = sourceSize >= 4 * static_cast<int64_t>(control.chunkSize);
    return control;
}

// The loop of CopyStream. next(&data, &size) gives the next chunk of the
// source (false or an empty chunk at its end); the chunk stays valid until
// the following call.
template <typename NextChunk>
uint64_t CopyChunks(NextChunk next, CStream& destination, int64_t* bytes,
                    const CopyControl& control, bool* complete) {
    uint64_t copied = 0;
    const uint8_t* data = nullptr;
    uint32_t got = 0;
    for (;;) {
        if (control.stopRequested && control.stopRequested()) {
            if (complete) *complete = false;
            break;
        }
        if (!next(&data, &got) || got == 0) break;
        if (destination.Write(data, got) != got) {
            if (complete) *complete = false;
            break;
        }
        copied += got;
        if (bytes) *bytes += got;
        if (control.progress) control.progress();
    }
    return copied;
}

bool Stopped(const CryptoFileEnvironment& environment) {
    return environment.stopRequested && environment.stopRequested();
}

// Copies the rest of the original, from its current position, through the
// cipher of key and counter into the temporary file; key-stream block 0
// falls on that position. Counter mode enciphers and deciphers alike, so
// both directions read through the cipher, and for a large file the copy's
// helper thread reads and ciphers while this thread writes. 0, -3 or -1.
int CipherRestIntoTemp(CInPlaceRewrite& rewrite, const AesBlock& key, const AesBlock& counter,
                       const CryptoFileEnvironment& environment, int64_t* bytes) {
    CSubStream payload;
    payload.Attach(&rewrite.Source());
    CCryptoInputStream cipher;
    if (!cipher.Attach(&payload, key, counter, environment.bufferSize))
        return rewrite.FailText(CCryptoStreamHelper::kFailed, "Out of memory");
    bool complete = false;
    CCryptoStreamHelper::CopyStream(cipher, rewrite.Temp(), bytes,
                                    ControlOf(environment, rewrite.SourceInfo().size), &complete);
    cipher.Close();
    if (!complete && Stopped(environment)) return CCryptoStreamHelper::kStopped;
    // A read error ends the copy like the end of the file; the position
    // tells the two apart.
    if (!complete || !rewrite.Source().LastStatus().ok() ||
        rewrite.Source().GetPosition() != static_cast<uint64_t>(rewrite.SourceInfo().size))
        return rewrite.FailCopy();
    return 0;
}

}  // namespace

bool CCryptoStreamHelper::RenewFileKeys(CCryptoContext& context) {
    return context.RenewFileKeys();
}

bool CCryptoStreamHelper::BuildHeader(const CCryptoContext& context,
                                      uint8_t header[kCryptoHeaderSize]) {
    std::memcpy(header, kCryptoMagic.data(), 16);
    std::memcpy(header + 16, context.Identifier().data(), 16);
    std::memcpy(header + 32, context.InitialCounter().data(), 16);
    CAesCtr engine;
    if (!engine.Load(context.Key(), context.InitialCounter())) return false;
    if (engine.Process(context.CheckBlock().data(), 16, header + 48, 16) != 16) return false;
    AesBlock digest;
    if (!Md5(context.CheckBlock().data(), 16, &digest)) return false;
    std::memcpy(header + 64, digest.data(), 16);
    return true;
}

bool CCryptoStreamHelper::WriteHeader(const CCryptoContext& context, CStream& stream) {
    uint8_t header[kCryptoHeaderSize];
    if (!BuildHeader(context, header)) return false;
    return stream.Write(header, kCryptoHeaderSize) == kCryptoHeaderSize;
}

bool CCryptoStreamHelper::VerifyPassword(const AesBlock& key,
                                         const uint8_t header[kCryptoHeaderSize]) {
    CAesCtr engine;
    if (!engine.Load(key.data(), header + 32)) return false;
    uint8_t check[16];
    if (engine.Process(header + 48, 16, check, sizeof(check)) != 16) return false;
    AesBlock digest;
    if (!Md5(check, sizeof(check), &digest)) return false;
    return std::memcmp(digest.data(), header + 64, 16) == 0;
}

bool CCryptoStreamHelper::IsEncryptedStream(CStream& stream) {
    const uint64_t position = stream.GetPosition();
    uint8_t magic[16];
    const uint32_t got = stream.Read(magic, sizeof(magic));
    stream.Seek(static_cast<int64_t>(position), SeekOrigin::kBegin);
    return got == 16 && std::memcmp(magic, kCryptoMagic.data(), 16) == 0;
}

bool CCryptoStreamHelper::MatchesScope(const CCryptoContext& context, CStream& stream) {
    const uint64_t position = stream.GetPosition();
    uint8_t block[16];
    bool match = stream.Read(block, 16) == 16 && std::memcmp(block, kCryptoMagic.data(), 16) == 0;
    if (match && context.Identifier()[0] != 0) {
        match = stream.Read(block, 16) == 16 &&
                std::memcmp(block, context.Identifier().data(), 16) == 0;
    }
    stream.Seek(static_cast<int64_t>(position), SeekOrigin::kBegin);
    return match;
}

uint64_t CCryptoStreamHelper::CopyStream(CStream& source, CStream& destination, int64_t* bytes,
                                         const CopyControl& control, bool* complete) {
    if (complete) *complete = true;
    const uint32_t chunk = control.chunkSize == 0 ? 4096 : control.chunkSize;
    if (control.readAhead) {
        CReadAhead ahead(source, chunk);
        if (ahead.Start()) {
            bool holding = false;  // a chunk taken and not yet handed back
            auto next = [&](const uint8_t** data, uint32_t* got) {
                if (holding) ahead.Release();
                holding = ahead.Next(data, got);
                return holding;
            };
            const uint64_t copied = CopyChunks(next, destination, bytes, control, complete);
            ahead.Stop();
            return copied;
        }
    }
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[chunk]);
    if (!buffer) {
        if (complete) *complete = false;
        return 0;
    }
    auto next = [&](const uint8_t** data, uint32_t* got) {
        *data = buffer.get();
        *got = source.Read(buffer.get(), chunk);
        return true;
    };
    return CopyChunks(next, destination, bytes, control, complete);
}

int CCryptoStreamHelper::EncryptFile(CCryptoContext& context,
                                     const CryptoFileEnvironment& environment,
                                     const std::string& path, int64_t* bytes, std::string* error) {
    CInPlaceRewrite rewrite(environment, path, false, error);
    if (int code = rewrite.OpenSource()) return code;
    if (IsEncryptedStream(rewrite.Source())) return kSkipped;
    if (int code = rewrite.CheckSingleLink(false)) return code;
    if (int code = rewrite.CheckWritable()) return code;
    if (int code = rewrite.CreateTemp()) return code;

    if (!WriteHeader(context, rewrite.Temp())) return rewrite.FailCopy();
    if (int code = CipherRestIntoTemp(rewrite, context.Key(), context.InitialCounter(), environment,
                                      bytes))
        return code;
    return rewrite.Replace();
}

int CCryptoStreamHelper::DecryptFile(CCryptoContext& context,
                                     const CryptoFileEnvironment& environment,
                                     const std::string& path, int64_t* bytes, std::string* error) {
    CInPlaceRewrite rewrite(environment, path, true, error);
    if (int code = rewrite.OpenSource()) return code;
    if (!MatchesScope(context, rewrite.Source())) return kSkipped;
    if (int code = rewrite.CheckSingleLink(true)) return code;
    if (int code = rewrite.CheckWritable()) return code;
    if (int code = rewrite.CreateTemp()) return code;

    uint8_t header[kCryptoHeaderSize];
    if (rewrite.Source().Read(header, kCryptoHeaderSize) != kCryptoHeaderSize)
        return rewrite.FailText(kFailed, kShortHeaderText);
    if (!VerifyPassword(context.Key(), header))
        return rewrite.FailText(kFailed, kWrongPasswordText);
    AesBlock counter;
    std::memcpy(counter.data(), header + 32, 16);
    if (int code = CipherRestIntoTemp(rewrite, context.Key(), counter, environment, bytes))
        return code;
    if (bytes) *bytes += kCryptoHeaderSize;
    return rewrite.Replace();
}

}  // namespace kv
