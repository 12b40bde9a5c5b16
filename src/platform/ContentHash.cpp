/*
 * Wraps an XXH3 128-bit streaming state that is created with each object and freed with it.
 * HashFile builds its own object per call and feeds it each block it reads, so calls share no
 * state.
 */
#include "platform/ContentHash.h"

#include <xxhash.h>

#include <memory>

namespace kv {

CContentHash::CContentHash() : state_(XXH3_createState()) {
    Reset();
}

CContentHash::~CContentHash() {
    XXH3_freeState(static_cast<XXH3_state_t*>(state_));
}

void CContentHash::Reset() {
    XXH3_128bits_reset(static_cast<XXH3_state_t*>(state_));
}

void CContentHash::Update(const void* data, size_t n) {
    // An empty block is skipped, so the library is never called with n zero.
    if (n > 0) XXH3_128bits_update(static_cast<XXH3_state_t*>(state_), data, n);
}

ContentDigest CContentHash::Digest() const {
    const XXH128_hash_t h = XXH3_128bits_digest(static_cast<const XXH3_state_t*>(state_));
    return ContentDigest{h.low64, h.high64};
}

CContentHash::Outcome CContentHash::HashFile(IFileSystem& fs, const std::string& path,
                                             bool fromDevice, char* buffer, size_t bufferSize,
                                             ContentDigest* digest, Status* error,
                                             const std::function<bool()>& stop, int64_t* bytes) {
    // *bytes stays 0 and *digest is left untouched unless the whole file was read.
    if (bytes) *bytes = 0;
    std::unique_ptr<IFile> file;
    Status s = fs.OpenForRead(path, &file);
    if (!s.ok()) {
        *error = s;
        return Outcome::kFailed;
    }
    if (fromDevice) {
        // A file system that cannot flush (or drop) is read as it is: the
        // comparison still catches what the system was given wrongly.
        s = file->DropCache();
        if (!s.ok()) {
            *error = s;
            return Outcome::kFailed;
        }
    }
    CContentHash hash;
    int64_t total = 0;
    for (;;) {
        // stop is asked before every read, the first included, so a stop already set reads
        // nothing.
        if (stop && stop()) return Outcome::kStopped;
        size_t got = 0;
        s = file->Read(buffer, bufferSize, &got);
        if (!s.ok()) {
            *error = s;
            return Outcome::kFailed;
        }
        // A read of zero bytes is taken as the end of the file.
        if (got == 0) break;
        hash.Update(buffer, got);
        total += static_cast<int64_t>(got);
    }
    file->Close();
    if (bytes) *bytes = total;
    *digest = hash.Digest();
    return Outcome::kDone;
}

}  // namespace kv
