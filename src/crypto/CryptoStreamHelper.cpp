#include "crypto/CryptoStreamHelper.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "crypto/CryptoContext.h"
#include "crypto/CryptoInputStream.h"
#include "crypto/CryptoPrimitives.h"
#include "crypto/FileStream.h"
#include "crypto/NameHeader2.h"
#include "crypto/OpeningInputStream.h"
#include "crypto/ReadAhead.h"
#include "crypto/SealedHeader.h"
#include "crypto/SealingInputStream.h"
#include "crypto/SubStream.h"
#include "platform/Path.h"
#include "platform/System.h"

namespace kv {

namespace {

constexpr char kTempPrefix[] = ".kestrovane-";
constexpr char kWrongPasswordText[] = "Wrong password";
constexpr char kShortHeaderText[] = "The encrypted file is shorter than its header";
constexpr char kNoKeyText[] = "The encryption key could not be prepared for";
constexpr char kDamagedText[] = ": damaged or altered (authentication failed)";
constexpr char kTooShortSealedText[] =
    ": too short for an encrypted file, it was cut off (damaged or altered)";
constexpr char kUnknownSettingsText[] =
    ": encrypted with settings this version does not know (a newer version, or a damaged "
    "header)";
constexpr char kRefusedCostText[] =
    ": its header asks for a key derivation dearer than allowed (a damaged or altered header)";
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
    int OpenSource(bool removeLeftover = true) {
        if (removeLeftover) RemoveLeftover();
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

    // A failure whose text follows the path ("<path>: ...").
    int FailAfterPath(int code, const char* text) {
        if (error_) *error_ = path_ + text;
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

// A key wiped when it goes out of scope.
struct ScopedKey {
    Key256 key{};
    ~ScopedKey() { WipeSecret(key.data(), key.size()); }
};

// Where a check-only read sends the plain bytes: nowhere.
class CDiscardStream final : public CStream {
  public:
    uint64_t GetLength() override { return written_; }
    uint64_t GetPosition() override { return written_; }
    bool IsAtEnd() override { return true; }
    bool Seek(int64_t, SeekOrigin, uint64_t* = nullptr) override { return false; }
    uint32_t Read(void*, uint32_t) override { return 0; }
    uint32_t Write(const void*, uint32_t count) override {
        written_ += count;
        return count;
    }
    bool Flush() override { return true; }
    bool Truncate() override { return false; }
    bool Close() override { return true; }

  private:
    uint64_t written_ = 0;
};

// The rest of an EncryptFile in the authenticated format, from a created
// temporary file on: header, then the original sealed chunk by chunk.
int SealIntoTemp(CCryptoContext& context, CInPlaceRewrite& rewrite,
                 const CryptoFileEnvironment& environment, int64_t* bytes) {
    CSealedHeader header;
    header.identifier = context.Identifier();
    header.nonce = context.Nonce();
    ScopedKey runKey, contentKey;
    if (!context.SealingKey(&header.salt, &header.cost, &runKey.key) ||
        !CSealedHeader::FileKeys(runKey.key, header.nonce, &contentKey.key, &header.keyCheck))
        return rewrite.FailText(CCryptoStreamHelper::kFailed, kNoKeyText);
    uint8_t raw[kSealedHeaderSize];
    header.Serialize(raw);
    if (rewrite.Temp().Write(raw, kSealedHeaderSize) != kSealedHeaderSize)
        return rewrite.FailCopy();
    // The chunks are sealed where they are read: for a large file on the
    // copy's read-ahead thread, while this thread writes.
    CSealingInputStream sealer;
    if (!sealer.Attach(&rewrite.Source(), contentKey.key, raw, rewrite.SourceInfo().size))
        return rewrite.FailText(CCryptoStreamHelper::kFailed, "Out of memory");
    bool complete = false;
    CCryptoStreamHelper::CopyStream(sealer, rewrite.Temp(), bytes,
                                    ControlOf(environment, rewrite.SourceInfo().size), &complete);
    if (!complete && Stopped(environment)) return CCryptoStreamHelper::kStopped;
    // A read error ends the copy like the end of the file; the position
    // tells the two apart.
    if (!complete || !sealer.Complete() || !rewrite.Source().LastStatus().ok() ||
        rewrite.Source().GetPosition() != static_cast<uint64_t>(rewrite.SourceInfo().size))
        return rewrite.FailCopy();
    // The copy counted the tags too; the job counts the plain bytes.
    if (bytes)
        *bytes -= static_cast<int64_t>(sealer.GetPosition() - rewrite.Source().GetPosition());
    sealer.Close();
    return 0;
}

// DecryptFile of a file in the authenticated format, after the scope
// check: the header is read and checked, the password is checked against
// the key check, and the chunks are opened in order into the temporary
// file (or, checking only, into nothing). Plain bytes reach the temporary
// file only from chunks whose tag verified, and the file is only replaced
// when every chunk did.
int OpenSealed(CCryptoContext& context, CInPlaceRewrite& rewrite,
               const CryptoFileEnvironment& environment, int64_t* bytes) {
    const bool checkOnly = context.CheckOnly();
    const uint64_t size = static_cast<uint64_t>(rewrite.SourceInfo().size);
    if (size < kSealedHeaderSize + kSealedTagSize)
        return rewrite.FailAfterPath(CCryptoStreamHelper::kFailed, kTooShortSealedText);
    if (!checkOnly) {
        if (int code = rewrite.CheckSingleLink(true)) return code;
        if (int code = rewrite.CheckWritable()) return code;
    }
    uint8_t raw[kSealedHeaderSize];
    if (rewrite.Source().Read(raw, kSealedHeaderSize) != kSealedHeaderSize)
        return rewrite.FailCopy();
    CSealedHeader header;
    switch (header.Parse(raw)) {
        case CSealedHeader::ParseResult::kOk:
            break;
        case CSealedHeader::ParseResult::kRefusedCost:
            return rewrite.FailAfterPath(CCryptoStreamHelper::kFailed, kRefusedCostText);
        case CSealedHeader::ParseResult::kNotSealed:
        case CSealedHeader::ParseResult::kUnknownSettings:
            return rewrite.FailAfterPath(CCryptoStreamHelper::kFailed, kUnknownSettingsText);
    }
    ScopedKey runKey, contentKey;
    AesBlock check;
    if (!context.OpeningKey(header.salt, header.cost, &runKey.key) ||
        !CSealedHeader::FileKeys(runKey.key, header.nonce, &contentKey.key, &check))
        return rewrite.FailText(CCryptoStreamHelper::kFailed, kNoKeyText);
    if (!header.KeyCheckMatches(check))
        return rewrite.FailText(CCryptoStreamHelper::kFailed, kWrongPasswordText);
    if (!checkOnly)
        if (int code = rewrite.CreateTemp()) return code;

    COpeningInputStream opener;
    if (!opener.Attach(&rewrite.Source(), contentKey.key, raw, size - kSealedHeaderSize))
        return rewrite.FailText(CCryptoStreamHelper::kFailed, "Out of memory");
    CDiscardStream nowhere;
    CStream& sink = checkOnly ? static_cast<CStream&>(nowhere) : rewrite.Temp();
    bool complete = false;
    CCryptoStreamHelper::CopyStream(opener, sink, bytes, ControlOf(environment, size), &complete);
    if (!complete && Stopped(environment)) return CCryptoStreamHelper::kStopped;
    if (opener.Damaged()) return rewrite.FailAfterPath(CCryptoStreamHelper::kFailed, kDamagedText);
    if (!complete || !opener.Complete() || opener.ReadFailed() ||
        !rewrite.Source().LastStatus().ok())
        return rewrite.FailCopy();
    // The header and the tags count as passed through too.
    if (bytes) *bytes += static_cast<int64_t>(size - opener.GetPosition());
    opener.Close();
    return checkOnly ? CCryptoStreamHelper::kDone : rewrite.Replace();
}

// A check of a file in the older format: it has no tags, so only the
// password can be checked; damage to its contents cannot be seen.
int CheckOlderFormat(const CCryptoContext& context, CInPlaceRewrite& rewrite, int64_t* bytes) {
    uint8_t header[kCryptoHeaderSize];
    if (rewrite.Source().Read(header, kCryptoHeaderSize) != kCryptoHeaderSize)
        return rewrite.FailText(CCryptoStreamHelper::kFailed, kShortHeaderText);
    if (!CCryptoStreamHelper::VerifyPassword(context.Key(), header))
        return rewrite.FailText(CCryptoStreamHelper::kFailed, kWrongPasswordText);
    if (bytes) *bytes += rewrite.SourceInfo().size;
    return CCryptoStreamHelper::kDone;
}

bool StartsWith(CStream& stream, const AesBlock& magic) {
    const uint64_t position = stream.GetPosition();
    uint8_t block[16];
    const bool match = stream.Read(block, 16) == 16 && std::memcmp(block, magic.data(), 16) == 0;
    stream.Seek(static_cast<int64_t>(position), SeekOrigin::kBegin);
    return match;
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
    return got == 16 && (std::memcmp(magic, kCryptoMagic.data(), 16) == 0 ||
                         std::memcmp(magic, kSealedMagic.data(), 16) == 0);
}

bool CCryptoStreamHelper::IsSealedStream(CStream& stream) {
    return StartsWith(stream, kSealedMagic);
}

bool CCryptoStreamHelper::MatchesScope(const CCryptoContext& context, CStream& stream) {
    const uint64_t position = stream.GetPosition();
    uint8_t block[16];
    // Both formats carry the identifier field at the same place.
    bool match =
        stream.Read(block, 16) == 16 && (std::memcmp(block, kCryptoMagic.data(), 16) == 0 ||
                                         std::memcmp(block, kSealedMagic.data(), 16) == 0);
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
    // A folder's name header of the authenticated format is left as it is
    // too: encrypting it would hide every name it governs until the next
    // DECRYPT.
    if (IsEncryptedStream(rewrite.Source()) || StartsWith(rewrite.Source(), kNameHeader2Magic))
        return kSkipped;
    if (int code = rewrite.CheckSingleLink(false)) return code;
    if (int code = rewrite.CheckWritable()) return code;
    if (int code = rewrite.CreateTemp()) return code;

    if (context.WritesSealed()) {
        if (int code = SealIntoTemp(context, rewrite, environment, bytes)) return code;
        return rewrite.Replace();
    }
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
    // A check writes nothing, not even the removal of a killed run's leftover.
    if (int code = rewrite.OpenSource(!context.CheckOnly())) return code;
    if (!MatchesScope(context, rewrite.Source())) return kSkipped;
    if (IsSealedStream(rewrite.Source())) return OpenSealed(context, rewrite, environment, bytes);
    if (context.CheckOnly()) return CheckOlderFormat(context, rewrite, bytes);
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
