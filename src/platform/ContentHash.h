#pragma once
// CContentHash is the fingerprint that a copy is checked against: XXH3 with
// 128 bits over a file's bytes, fed block by block while they pass through a
// buffer (Update), or taken by reading a whole file (HashFile). Files of
// other lengths never share a digest by their length alone; XXH3 mixes it in.
// Each object is used by one thread at a time; HashFile is thread-safe.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/FileSystem.h"
#include "platform/Status.h"

namespace kv {

struct ContentDigest {
    uint64_t low = 0;
    uint64_t high = 0;
    friend bool operator==(const ContentDigest&, const ContentDigest&) = default;
};

class CContentHash {
  public:
    CContentHash();
    ~CContentHash();
    CContentHash(const CContentHash&) = delete;
    CContentHash& operator=(const CContentHash&) = delete;

    // Starts a new digest.
    void Reset();
    void Update(const void* data, size_t n);
    // The digest of everything given since the last Reset.
    ContentDigest Digest() const;

    // What HashFile did.
    enum class Outcome {
        kDone,     // *digest holds the file's digest
        kFailed,   // the open or a read failed: the returned status says why
        kStopped,  // stop answered true between two blocks
    };
    // Reads the file at path from its first byte to its end, through the
    // buffer, and gives the digest of its bytes. With fromDevice the file's
    // pages are first dropped from the system's cache (IFile::DropCache), so
    // that what was written is read back from the device where the system
    // allows, not from the memory it was written from. stop, when set, is
    // asked between blocks. *bytes, when given, gets the bytes read.
    static Outcome HashFile(IFileSystem& fs, const std::string& path, bool fromDevice, char* buffer,
                            size_t bufferSize, ContentDigest* digest, Status* error,
                            const std::function<bool()>& stop = {}, int64_t* bytes = nullptr);

  private:
    void* state_;  // XXH3_state_t, kept out of this header
};

}  // namespace kv
