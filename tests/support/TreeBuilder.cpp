/*
 * Builds test files with std::filesystem and file streams and inspects them through lstat, so
 * links are looked at rather than followed; Snapshot turns a whole tree into one map that tests
 * compare in a single step.
 */
#include "support/TreeBuilder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace kv::test {

void MakeDirs(const std::string& path) {
    fs::create_directories(path);
}

void WriteFile(const std::string& path, const std::string& contents) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    // Only the stream state after writing is checked, so a file that could not be opened also
    // throws here.
    if (!out) throw std::runtime_error("cannot write " + path);
}

void WritePatternFile(const std::string& path, int64_t size, uint32_t seed) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::mt19937 rng(seed);
    std::string block(1 << 16, '\0');
    int64_t left = size;
    while (left > 0) {
        // Each 64 KiB block takes fresh bytes from mt19937 seeded with seed, keeping the low byte
        // of each number; the same seed always gives the same bytes, and a shorter file is a
        // prefix of a longer one.
        for (char& c : block) c = static_cast<char>(rng());
        // The last block is cut short: size 100000 writes 65536 and then 34464 bytes.
        size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(block.size())));
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= static_cast<int64_t>(n);
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool SameContents(const std::string& a, const std::string& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    if (!x || !y) return false;
    std::string bx(1 << 20, '\0'), by(1 << 20, '\0');
    for (;;) {
        x.read(bx.data(), static_cast<std::streamsize>(bx.size()));
        y.read(by.data(), static_cast<std::streamsize>(by.size()));
        if (x.gcount() != y.gcount()) return false;
        if (std::memcmp(bx.data(), by.data(), static_cast<size_t>(x.gcount())) != 0) return false;
        // A short or empty read ends the loop; as the counts already matched, the files are equal
        // only if the second stream has ended too.
        if (x.gcount() == 0 || !x) return !y || y.peek() == EOF;
    }
}

std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> result;
    // A missing root gives an empty map; symlink_status counts a dangling link at root as present.
    if (!fs::exists(fs::symlink_status(root))) return result;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        std::string rel = it->path().lexically_relative(root).string();
        // Links are tested first because is_directory and is_regular_file follow them.
        if (it->is_symlink()) {
            result[rel] = "l:" + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            result[rel] = "d";
        } else if (it->is_regular_file()) {
            result[rel] = ReadFile(it->path().string());
        } else {
            result[rel] = "special";
        }
    }
    return result;
}

int64_t MtimeNs(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

void SetMtimeNs(const std::string& path, int64_t ns) {
    timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT leaves the access time unchanged, and AT_SYMLINK_NOFOLLOW sets a link's own time.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = ns / 1000000000;
    times[1].tv_nsec = ns % 1000000000;
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

}  // namespace kv::test
