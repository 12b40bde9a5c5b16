#pragma once
// Helpers shared by the fuzz targets: a temporary folder per input, splitting
// one input into several fields, a hard failure that libFuzzer reports as a
// crash, and the DECOMPRESS run of one archive that the zip and rar targets
// share. The same sources build into libFuzzer executables (KV_FUZZ) and
// into the replay programs of the test suite.
//
// Thread-safety: none; a target runs one input at a time on one thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::fuzz {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it
// when the object goes away.
class FuzzTempDir {
  public:
    FuzzTempDir();
    ~FuzzTempDir();
    FuzzTempDir(const FuzzTempDir&) = delete;
    FuzzTempDir& operator=(const FuzzTempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(std::string_view relative) const;

  private:
    std::string path_;
};

// The input as text.
inline std::string_view AsText(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Splits text at the first count - 1 occurrences of separator; the last
// field keeps the rest. Always returns count fields (missing ones empty).
std::vector<std::string_view> SplitFields(std::string_view text, std::string_view separator,
                                          size_t count);

// Writes bytes to a new or truncated file; aborts when that fails, since the
// target could not test anything then.
void WriteWholeFile(const std::string& path, std::string_view bytes);
std::string ReadWholeFile(const std::string& path);

// Stops the run with a message: a property the target checks does not hold.
[[noreturn]] void Fail(const char* what, std::string_view detail = {});
inline void Check(bool condition, const char* what, std::string_view detail = {}) {
    if (!condition) Fail(what, detail);
}

// Puts the input as `archiveName` into a fresh folder and runs a DECOMPRESS
// job (through the job executor, as the program runs it) on that folder, with
// and without the root-folder option and a password, some inputs twice (the
// second run over what the first extracted). Fails when anything
// was written outside the folder or when the run leaves hidden temporary
// files behind.
void DecompressOneArchive(const uint8_t* data, size_t size, const char* archiveName);

}  // namespace kv::fuzz
