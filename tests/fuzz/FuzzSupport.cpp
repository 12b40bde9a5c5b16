/*
 * Sets up a fresh temporary folder per input and removes it afterwards, splits one input into
 * fields, reads and writes whole files, and aborts on a failed check. DecompressOneArchive builds
 * a "work" folder holding the archive and a "data" folder for the executor. It runs a DECOMPRESS
 * job once, and for some inputs a second time over the first result. It then checks that nothing
 * appeared beside those two folders. It also checks that nothing under "work" is a leftover
 * temporary name or a link that leads out.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "exec/JobExecutor.h"
#include "jobs/Job.h"
#include "platform/VolumeTable.h"

namespace kv::fuzz {

namespace fs = std::filesystem;

FuzzTempDir::FuzzTempDir() {
    // mkdtemp overwrites the trailing XXXXXX inside the string's buffer, so base holds the real
    // folder name afterwards.
    std::string base = fs::temp_directory_path().string() + "/kestrovane-fuzz-XXXXXX";
    if (::mkdtemp(base.data()) == nullptr) Fail("cannot create a temporary folder", base);
    path_ = base;
}

FuzzTempDir::~FuzzTempDir() {
    std::error_code ignored;
    // Folders an input left without permissions must not stop the clean-up.
    for (auto it = fs::recursive_directory_iterator(
             path_, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // Write permission is added back so that remove_all can enter each folder; links are
        // skipped so that nothing outside the folder is changed.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    // Errors are only collected, never thrown, so a destructor running during abort-free unwinding
    // cannot terminate.
    fs::remove_all(path_, ignored);
}

std::string FuzzTempDir::operator/(std::string_view relative) const {
    return path_ + "/" + std::string(relative);
}

std::vector<std::string_view> SplitFields(std::string_view text, std::string_view separator,
                                          size_t count) {
    std::vector<std::string_view> fields;
    // At most count - 1 cuts are made. For example, "a|b|c" with "|" and count 2 gives "a" and
    // "b|c"; with count 4 it gives "a", "b", "c" and "".
    while (fields.size() + 1 < count) {
        const size_t at = text.find(separator);
        if (at == std::string_view::npos) break;
        fields.push_back(text.substr(0, at));
        text.remove_prefix(at + separator.size());
    }
    fields.push_back(text);
    // Pads missing fields with empty views; with count 0 it drops the one pushed field and returns
    // none.
    fields.resize(count);
    return fields;
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing first flushes the buffer, so a write that fails only at flush time still reaches the
    // check.
    out.close();
    if (!out) Fail("cannot write", path);
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // There is no error check: a missing or unreadable file yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Fail(const char* what, std::string_view detail) {
    std::fprintf(stderr, "FUZZ CHECK FAILED: %s", what);
    if (!detail.empty())
        std::fprintf(stderr, ": %.*s", static_cast<int>(detail.size()), detail.data());
    std::fprintf(stderr, "\n");
    // abort raises a signal that libFuzzer records as a crash together with the input.
    std::abort();
}

namespace {

// Whether the link's target, taken from the link's own folder, stays inside root.
bool LinkStaysInside(const fs::path& link, const fs::path& root) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    if (ec) return false;
    // An absolute target always counts as leaving root.
    if (target.is_absolute()) return false;
    // The resolution is lexical only; a link inside the path is not followed. For example,
    // work/a/l -> ../../x becomes x beside work and fails the prefix match.
    const fs::path resolved = (link.parent_path() / target).lexically_normal();
    const fs::path base = root.lexically_normal();
    auto r = resolved.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++r) {
        if (b->empty()) continue;  // a trailing separator
        if (r == resolved.end() || *r != *b) return false;
    }
    return true;
}

}  // namespace

void DecompressOneArchive(const uint8_t* data, size_t size, const char* archiveName) {
    FuzzTempDir dir;
    const std::string work = dir / "work";
    const std::string queues = dir / "data";
    fs::create_directory(work);
    fs::create_directory(queues);
    const std::string_view bytes = AsText(data, size);
    WriteWholeFile(work + "/" + archiveName, bytes);

    // The options follow from the bytes, so that every input always runs the
    // same way and both layouts get their share of the inputs.
    unsigned sum = 0;
    // The sum wraps, and only its low three bits matter. For example, a sum of 5 sets the
    // root-folder flag, gives no password and runs the job twice.
    for (size_t i = 0; i < size; ++i) sum += data[i];

    CJob job;
    job.id = "FUZZJOB1";
    job.operation = JobOperation::DECOMPRESS;
    job.flags = CJob::DefaultFlags(JobOperation::DECOMPRESS);
    job.SetFlag(EXTRACT_ROOT_FOLDER, (sum & 1) != 0);
    if (sum & 2) job.password = "password";
    job.sources = {work};
    job.state = JobState::SCHEDULED;

    FixedVolumeTable volumes({});
    CExecutorEnvironment env;
    env.dataFolder = queues;
    env.volumes = &volumes;
    env.transferBufferSize = 64 << 10;
    {
        CJobExecutor executor(env, &job, nullptr);
        executor.Run(0);
    }
    // Some inputs are extracted a second time over what the first run left,
    // as a user who runs the job again would.
    if (sum & 4) {
        job.id = "FUZZJOB2";
        CJobExecutor executor(env, &job, nullptr);
        executor.Run(0);
    }

    // Nothing may appear beside the extracted folder.
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path(), ec)) {
        const std::string name = entry.path().filename().string();
        Check(name == "work" || name == "data", "extraction wrote outside its folder", name);
    }
    const std::string tempPrefix = ".kestrovane-";
    // When the archive's own bytes contain the prefix, an entry may legitimately carry that name,
    // so the leftover-file check is skipped.
    const bool archiveNamesTemp = bytes.find(tempPrefix) != std::string_view::npos;
    for (auto it = fs::recursive_directory_iterator(work, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // A failed step ends the walk rather than looping on the same error.
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (!archiveNamesTemp)
            Check(name.rfind(tempPrefix, 0) != 0, "a temporary file was left behind",
                  it->path().string());
        if (it->is_symlink(ec))
            Check(LinkStaysInside(it->path(), work), "a link leads out of the extracted folder",
                  it->path().string());
    }
}

}  // namespace kv::fuzz
