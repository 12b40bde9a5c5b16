// Files in the authenticated format with a fixed password. Input: a whole
// file. Its header is parsed; with the cheap key derivation of the seeds
// and the right password, its chunks are opened into memory, and whenever
// a chunk fails, nothing of it or of a later chunk may have reached the
// sink: exactly the full chunks before it did. DecryptFile then runs on the
// file in a temporary folder and must agree: on damage it fails with the
// damage text and leaves the file byte for byte, else it writes exactly the
// bytes the chunks opened to.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "crypto/CryptoContext.h"
#include "crypto/CryptoStreamHelper.h"
#include "crypto/MemoryStream.h"
#include "crypto/OpeningInputStream.h"
#include "crypto/SealedHeader.h"

namespace {

constexpr const char* kPassword = "fuzz password";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kv::kSealedHeaderSize) return 0;
    kv::CSealedHeader header;
    if (header.Parse(data) != kv::CSealedHeader::ParseResult::kOk) return 0;
    // A fuzzed cost would spend the run in scrypt; the seeds use 2^1.
    if (header.cost.log2N > 4 || header.cost.r > 8 || header.cost.p > 1) return 0;

    std::unique_ptr<kv::CCryptoContext> context = kv::CCryptoContext::CreateForFiles(kPassword, "");
    kv::fuzz::Check(context != nullptr, "no crypto context");
    kv::Key256 runKey, contentKey;
    kv::AesBlock check;
    kv::fuzz::Check(context->OpeningKey(header.salt, header.cost, &runKey), "no run key");
    kv::fuzz::Check(kv::CSealedHeader::FileKeys(runKey, header.nonce, &contentKey, &check),
                    "no file keys");
    const std::string file(reinterpret_cast<const char*>(data), size);
    const bool passwordMatches = header.KeyCheckMatches(check);

    std::string opened;
    bool damaged = false;
    if (passwordMatches) {
        kv::CMemoryStream chunks(std::string_view(file).substr(kv::kSealedHeaderSize));
        kv::COpeningInputStream opener;
        kv::fuzz::Check(opener.Attach(&chunks, contentKey, data, size - kv::kSealedHeaderSize),
                        "attach failed");
        kv::CMemoryStream sink;
        kv::CopyControl control;
        control.chunkSize = 1 + (data[size - 1] % 3) * 40000;
        bool complete = false;
        kv::CCryptoStreamHelper::CopyStream(opener, sink, nullptr, control, &complete);
        opened = sink.Data();
        damaged = opener.Damaged();
        if (damaged) {
            kv::fuzz::Check(!opener.Complete(), "damaged and complete");
            kv::fuzz::Check(opened.size() == opener.FailedChunk() * kv::kSealedChunkSize,
                            "bytes of a chunk that failed, or of a later one, were handed on");
        } else {
            kv::fuzz::Check(opener.Complete() && !opener.ReadFailed(), "memory data ended early");
            kv::fuzz::Check(kv::CSealedHeader::SealedSize(opened.size()) == size,
                            "opened a file whose size does not fit its chunks");
        }
    }

    kv::fuzz::FuzzTempDir dir;
    const std::string path = dir / "file.bin";
    kv::fuzz::WriteWholeFile(path, file);
    kv::CryptoFileEnvironment environment;
    environment.bufferSize = 4096;
    int64_t bytes = 0;
    std::string error;
    const int code =
        kv::CCryptoStreamHelper::DecryptFile(*context, environment, path, &bytes, &error);
    if (passwordMatches && !damaged && size >= kv::kSealedHeaderSize + kv::kSealedTagSize) {
        kv::fuzz::Check(code == kv::CCryptoStreamHelper::kDone, "an intact file did not decrypt",
                        error);
        kv::fuzz::Check(kv::fuzz::ReadWholeFile(path) == opened, "decrypted contents differ");
    } else {
        kv::fuzz::Check(code == kv::CCryptoStreamHelper::kFailed, "a bad file did not fail");
        kv::fuzz::Check(kv::fuzz::ReadWholeFile(path) == file, "a file that failed was changed");
        if (damaged && size >= kv::kSealedHeaderSize + kv::kSealedTagSize)
            kv::fuzz::Check(error == path + ": damaged or altered (authentication failed)",
                            "damage reported as", error);
    }
    return 0;
}
