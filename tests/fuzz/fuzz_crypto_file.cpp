// Encrypted files with a fixed password. Input: a mode byte, then either a
// whole file (header and payload as given) or, with mode bit 0, 16 bytes of
// initial counter block and a payload behind a valid header that the target
// builds for the password. DecryptFile runs on the file in a temporary
// folder; a valid header must decrypt to the payload's plain bytes. The
// payload is also read through the crypto input stream with reads and seeks
// driven by its last bytes, every byte compared with the key stream applied
// to the whole payload at once.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "crypto/CryptoContext.h"
#include "crypto/CryptoInputStream.h"
#include "crypto/CryptoPrimitives.h"
#include "crypto/CryptoStreamHelper.h"
#include "crypto/MemoryStream.h"

namespace {

// Both contexts below are made from this one password, so only the identifier bits of the mode
// decide whether a built file is in scope.
constexpr const char* kPassword = "fuzz password";
constexpr const char* kIdentifier = "fuzz-id";

// Gets the expected plain text by applying the key stream to a copy of the whole payload, then
// reads the payload through the stream with a script taken from its last bytes, in reverse order,
// checking every read and seek against that copy.
void ReadThroughStream(const kv::AesBlock& key, const kv::AesBlock& counter,
                       std::string_view payload, uint8_t mode) {
    std::string plain(payload);
    kv::fuzz::Check(
        kv::XorKeyStream(key, counter, reinterpret_cast<uint8_t*>(plain.data()), plain.size()),
        "no key stream");
    kv::CMemoryStream underlying(payload);
    kv::CCryptoInputStream stream;
    // Bits 3 to 5 of the mode pick one of these eight values for the stream's last argument, so
    // one input can also vary it.
    static constexpr uint32_t kHints[] = {0, 512, 528, 1024, 100, 4096, 700, 16 * 40};
    kv::fuzz::Check(stream.Attach(&underlying, key, counter, kHints[(mode >> 3) & 7]),
                    "attach failed");
    // At most the last 12 bytes drive the script; a 5-byte payload gives 5 steps, then the two
    // closing reads.
    const size_t script = payload.size() < 12 ? payload.size() : 12;
    std::string buffer(4096, '\0');
    for (size_t i = 0; i < script + 2; ++i) {
        // Two whole reads at the end catch what the script left behind.
        const uint8_t op =
            i < script ? static_cast<uint8_t>(payload[payload.size() - 1 - i]) : 0xFC;
        const uint64_t position = stream.GetPosition();
        const int64_t argument = op >> 2;
        if ((op & 3) == 0 || (op & 3) == 3) {
            // An op with low bits 3 reads one byte; low bits 0 read argument*61+1 bytes, from 1 up
            // to 63*61+1 = 3844, which fits the 4096-byte buffer. The closing op 0xFC is such a
            // 3844-byte read.
            const uint32_t count = (op & 3) == 3 ? 1 : static_cast<uint32_t>(argument * 61 + 1);
            const uint32_t got = stream.Read(buffer.data(), count);
            // Seeks may leave the position past the end, where a read must return nothing.
            const uint64_t left = position < plain.size() ? plain.size() - position : 0;
            kv::fuzz::Check(got == (count < left ? count : left), "short or long read");
            kv::fuzz::Check(
                got == 0 || std::memcmp(buffer.data(), plain.data() + position, got) == 0,
                "decrypted bytes differ");
            kv::fuzz::Check(stream.GetPosition() == position + got, "position after read");
        } else if ((op & 3) == 1) {
            // Relative offsets run from -32 to 31.
            const int64_t offset = argument - 32;
            uint64_t reached = 0;
            const bool ok = stream.Seek(offset, kv::SeekOrigin::kCurrent, &reached);
            if (ok)
                kv::fuzz::Check(reached == position + offset && stream.GetPosition() == reached,
                                "relative seek went elsewhere");
            else
                kv::fuzz::Check(static_cast<int64_t>(position) + offset < 0,
                                "a relative seek inside the stream failed");
        } else {
            // Absolute targets run from 0 to 63*37 = 2331 and must succeed even past the payload's
            // end.
            const int64_t offset = argument * 37;
            uint64_t reached = 0;
            kv::fuzz::Check(stream.Seek(offset, kv::SeekOrigin::kBegin, &reached) &&
                                reached == static_cast<uint64_t>(offset),
                            "absolute seek failed");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty input has no mode byte.
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    std::string_view rest = kv::fuzz::AsText(data + 1, size - 1);
    // Bit 1 puts the identifier in the built header; bit 2 gives it to the context that decrypts.
    const bool headerIdentifier = (mode & 2) != 0;
    const bool runIdentifier = (mode & 4) != 0;

    std::unique_ptr<kv::CCryptoContext> context =
        kv::CCryptoContext::CreateForFiles(kPassword, runIdentifier ? kIdentifier : "");
    kv::fuzz::Check(context != nullptr, "no crypto context");

    std::string file;
    std::string payload;
    kv::AesBlock counter{};
    const bool built = (mode & 1) != 0;
    if (built) {
        // A rest shorter than 16 bytes fills only the front of the counter; the rest stays zero.
        std::memcpy(counter.data(), rest.data(), rest.size() < 16 ? rest.size() : 16);
        rest.remove_prefix(rest.size() < 16 ? rest.size() : 16);
        std::unique_ptr<kv::CCryptoContext> writer =
            kv::CCryptoContext::CreateForFiles(kPassword, headerIdentifier ? kIdentifier : "");
        kv::fuzz::Check(writer != nullptr, "no crypto context");
        writer->SetInitialCounter(counter);
        // A fixed check block, so that only the counter and payload vary.
        writer->SetCheckBlock(kv::AesBlock{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
        uint8_t header[kv::kCryptoHeaderSize];
        kv::fuzz::Check(kv::CCryptoStreamHelper::BuildHeader(*writer, header), "no header");
        file.assign(reinterpret_cast<const char*>(header), sizeof header);
        file.append(rest);
        payload.assign(rest);
    } else {
        file.assign(rest);
        // A file shorter than the header keeps an empty payload and a zero counter, so the stream
        // check below does not run.
        if (file.size() >= kv::kCryptoHeaderSize) {
            payload = file.substr(kv::kCryptoHeaderSize);
            // For a given file, the 16 bytes at offset 32 of its header are taken as the counter
            // for the stream check.
            std::memcpy(counter.data(), file.data() + 32, 16);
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
    if (built) {
        // A built file is expected to decrypt unless the run has an identifier the header lacks.
        const bool inScope = !runIdentifier || headerIdentifier;
        if (!inScope) {
            kv::fuzz::Check(code == kv::CCryptoStreamHelper::kSkipped,
                            "a file of another identifier was not skipped");
        } else {
            kv::fuzz::Check(code == kv::CCryptoStreamHelper::kDone, "a valid file did not decrypt",
                            error);
            std::string plain = payload;
            // The expected plain text uses the decrypting context's key, which comes from the same
            // password as the writer's.
            kv::XorKeyStream(context->Key(), counter, reinterpret_cast<uint8_t*>(plain.data()),
                             plain.size());
            // The check reads the decrypted contents back from the same path.
            kv::fuzz::Check(kv::fuzz::ReadWholeFile(path) == plain, "decrypted contents differ");
        }
    } else if (code != kv::CCryptoStreamHelper::kDone) {
        // A raw file that did not decrypt must be left byte for byte as written.
        kv::fuzz::Check(kv::fuzz::ReadWholeFile(path) == file,
                        "a file that did not decrypt was changed");
    }

    // Runs even when the header was not valid, since it only compares the stream with the key
    // stream itself.
    if (!payload.empty()) ReadThroughStream(context->Key(), counter, payload, mode);
    return 0;
}
