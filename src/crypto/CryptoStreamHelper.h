#pragma once
// CCryptoStreamHelper holds the operations on the encrypted-file format:
// the 80-byte header (magic, identifier field, initial counter block,
// encrypted check block, MD5 of the check block) and the in-place
// encryption and decryption of one file through a temporary file in the
// file's own folder. The temporary file has no name while it is written
// (where the file system allows; else it is hidden, ".kestrovane-XXXXXX"),
// is flushed to the device, gets a hidden name and is renamed over the
// original; on every failure it is gone and the original is untouched. The
// new file keeps the original's owner and group (where the process may give
// them), extended attributes, permissions and times. A file with other hard
// links is refused: the other names would keep the old contents.
//
// Encrypted file, older format: header (80 bytes), then the payload, the
// plain bytes XORed with the key stream of the key and the header's initial
// counter block, key-stream block 0 at payload byte 0. No padding, no
// trailer. The authenticated format (CSealedHeader) is written when the
// context asks for it; DecryptFile reads either, as the magic says.
//
// With a CRewriteBatch in the environment, the new file is not flushed and
// put in place by the call: it waits in the batch, which flushes many such
// files at once and installs them on its own threads (see RewriteBatch.h).
//
// Stateless; each call works on the caller's thread with the caller's
// context and streams, except that CopyStream with readAhead (which
// EncryptFile and DecryptFile use for large files) reads the source on a
// helper thread it joins before it returns.

#include <cstdint>
#include <functional>
#include <string>

#include "crypto/AesCtr.h"
#include "platform/FileSystem.h"

namespace kv {

class CCryptoContext;
class CRewriteBatch;
class CStream;

// Size of the encrypted-file header.
inline constexpr uint32_t kCryptoHeaderSize = 80;
// The first 16 bytes of every encrypted file.
inline constexpr AesBlock kCryptoMagic = {0x21, 0x51, 0x48, 0x3A, 0x8B, 0x1C, 0x37, 0xF6,
                                          0x8E, 0xE7, 0xBF, 0xFE, 0x41, 0x45, 0x53, 0x31};
// Buffer size for file contents (copy chunk and both cipher buffers).
// Measured with bench/kv_bench_aes: 256 KiB moves a file in place about
// 1.5x as fast as 4096-byte buffers, and larger buffers gain nothing. The
// bytes written do not depend on it.
inline constexpr uint32_t kContentBufferSize = 256 << 10;

// How CopyStream moves data and when it gives up.
struct CopyControl {
    uint32_t chunkSize = 4096;
    // Polled before every chunk; true ends the copy early.
    std::function<bool()> stopRequested;
    // Called after every chunk.
    std::function<void()> progress;
    // Reads the source on a helper thread while the destination is written
    // (worth it for large files: reading, ciphering and writing then share
    // two processor cores). The bytes copied are the same either way.
    bool readAhead = false;
};

// What EncryptFile and DecryptFile work with besides the context.
struct CryptoFileEnvironment {
    IFileSystem* fileSystem = nullptr;  // null: the POSIX file system
    // Puts the finished temporary file in the place of the original; a plain
    // rename when not set.
    std::function<Status(const std::string& from, const std::string& to)> replace;
    std::function<bool()> stopRequested;
    std::function<void()> progress;
    uint32_t bufferSize = kContentBufferSize;
    // When set, a rewritten file is not flushed and put in place at once:
    // its new file waits in the batch, which flushes many together
    // (EncryptFile and DecryptFile then return kBatched).
    CRewriteBatch* batch = nullptr;
    // The batch ticket whose file must be in place before this one is
    // installed (a backup copy after its original); none by default.
    size_t batchAfter = static_cast<size_t>(-1);
};

class CCryptoStreamHelper {
  public:
    // Result codes of EncryptFile and DecryptFile.
    static constexpr int kDone = 0;
    // The new file is written and waits in the environment's batch, whose
    // Install puts it in place (or tells why it cannot); the original is
    // untouched until then.
    static constexpr int kBatched = 1;
    static constexpr int kFailed = -1;
    static constexpr int kStopped = -3;
    static constexpr int kSkipped = -4;
    static constexpr int kCannotOpen = -9;
    static constexpr int kCannotReplace = -16;

    // Encrypts the file at path in place with the context's key, identifier,
    // initial counter and check block. *bytes grows by the plain bytes
    // passed through. 0 done; -4 already encrypted (untouched); -1 failed
    // (other hard links, no folder, no temporary file, a short write or
    // read, an extended attribute that cannot be kept); -3 stopped;
    // -9 the file could not be opened; -16 the file is read-only (no owner
    // write bit) or could not be replaced. *error gets the text of a failure.
    static int EncryptFile(CCryptoContext& context, const CryptoFileEnvironment& environment,
                           const std::string& path, int64_t* bytes, std::string* error);
    // Decrypts the file at path in place. -4 when it is not encrypted or
    // carries another identifier (with the context's identifier not empty);
    // a wrong password is a failure (-1) that leaves the file as it was.
    // In the authenticated format, a chunk whose tag fails (a changed byte,
    // a cut, a moved chunk) fails the item ("<path>: damaged or altered
    // (authentication failed)") and leaves the file as it was. With the
    // context's CheckOnly the file is only read and authenticated (the
    // older format: only its password checked) and nothing is written.
    // *bytes grows by the size of the encrypted file. Other codes as above.
    static int DecryptFile(CCryptoContext& context, const CryptoFileEnvironment& environment,
                           const std::string& path, int64_t* bytes, std::string* error);
    // New initial counter block and check block for the next file.
    static bool RenewFileKeys(CCryptoContext& context);

    // The 80 header bytes of the context's current values.
    static bool BuildHeader(const CCryptoContext& context, uint8_t header[kCryptoHeaderSize]);
    // Writes the header in one write; true when all 80 bytes were written.
    static bool WriteHeader(const CCryptoContext& context, CStream& stream);
    // True when the check block of header decrypts under key to a block
    // whose MD5 is the header's check digest.
    static bool VerifyPassword(const AesBlock& key, const uint8_t header[kCryptoHeaderSize]);
    // True when the next 16 bytes are the magic of either format; the
    // position is restored.
    static bool IsEncryptedStream(CStream& stream);
    // True when the next 16 bytes are the authenticated format's magic.
    static bool IsSealedStream(CStream& stream);
    // True when the next bytes are the magic of either format and, if the
    // context has an identifier, the context's identifier field; the
    // position is restored.
    static bool MatchesScope(const CCryptoContext& context, CStream& stream);
    // Copies source to destination in chunks until a read returns 0. *bytes
    // (when given) grows by each chunk. Returns the bytes copied; *complete
    // (when given) is false when a chunk was not written whole or a stop
    // ended the copy.
    static uint64_t CopyStream(CStream& source, CStream& destination, int64_t* bytes,
                               const CopyControl& control = {}, bool* complete = nullptr);
};

}  // namespace kv
