#include "crypto/CryptoStreamHelper.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "crypto/CryptoContext.h"
#include "crypto/CryptoInputStream.h"
#include "crypto/CryptoPrimitives.h"
#include "crypto/FileStream.h"
#include "crypto/InPlaceRewrite.h"
#include "crypto/NameHeader2.h"
#include "crypto/OpeningInputStream.h"
#include "crypto/ReadAhead.h"
#include "crypto/RewriteBatch.h"
#include "crypto/SealedHeader.h"
#include "crypto/SealingInputStream.h"
#include "crypto/SubStream.h"
#include "platform/Path.h"
#include "platform/System.h"

namespace kv {

namespace {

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

// The end of a rewrite whose new file is written: flushed and put in place
// at once, or, with a batch, prepared and handed to it (kBatched).
int Complete(std::unique_ptr<CInPlaceRewrite>& rewrite, const CryptoFileEnvironment& environment) {
    if (!environment.batch) return rewrite->Replace();
    if (int code = rewrite->PrepareReplace()) return code;
    rewrite->CloseSource();
    const int64_t size = rewrite->SourceInfo().size;
    environment.batch->Add(std::move(rewrite), size, environment.batchAfter);
    return CCryptoStreamHelper::kBatched;
}

// DecryptFile of a file in the authenticated format, after the scope
// check: the header is read and checked, the password is checked against
// the key check, and the chunks are opened in order into the temporary
// file (or, checking only, into nothing). Plain bytes reach the temporary
// file only from chunks whose tag verified, and the file is only replaced
// when every chunk did.
int OpenSealed(CCryptoContext& context, std::unique_ptr<CInPlaceRewrite>& owned,
               const CryptoFileEnvironment& environment, int64_t* bytes) {
    CInPlaceRewrite& rewrite = *owned;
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
    return checkOnly ? CCryptoStreamHelper::kDone : Complete(owned, environment);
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
    auto owned = std::make_unique<CInPlaceRewrite>(environment, path, false, error);
    CInPlaceRewrite& rewrite = *owned;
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
        return Complete(owned, environment);
    }
    if (!WriteHeader(context, rewrite.Temp())) return rewrite.FailCopy();
    if (int code = CipherRestIntoTemp(rewrite, context.Key(), context.InitialCounter(), environment,
                                      bytes))
        return code;
    return Complete(owned, environment);
}

int CCryptoStreamHelper::DecryptFile(CCryptoContext& context,
                                     const CryptoFileEnvironment& environment,
                                     const std::string& path, int64_t* bytes, std::string* error) {
    auto owned = std::make_unique<CInPlaceRewrite>(environment, path, true, error);
    CInPlaceRewrite& rewrite = *owned;
    // A check writes nothing, not even the removal of a killed run's leftover.
    if (int code = rewrite.OpenSource(!context.CheckOnly())) return code;
    if (!MatchesScope(context, rewrite.Source())) return kSkipped;
    if (IsSealedStream(rewrite.Source())) return OpenSealed(context, owned, environment, bytes);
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
    return Complete(owned, environment);
}

}  // namespace kv
