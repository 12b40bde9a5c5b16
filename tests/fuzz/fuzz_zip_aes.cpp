// One WinZip AES entry built around the input: its 0x9901 field and its
// stored bytes (salt, password verifier, encrypted data, MAC) come from the
// input, the rest of the archive is made here, so that the fuzzer spends its
// time on the AES field and the entry's header rather than on finding the
// zip records. Input layout:
//   byte 0        length n of the 0x9901 field's body (up to 32)
//   n bytes       the body
//   4 bytes       the CRC-32 field (little-endian)
//   4 bytes       the declared uncompressed size (little-endian)
//   the rest      the entry's stored bytes
// The seeds (MakeSeeds) are entries our writer made with the password "pw".
//
// The entry is read twice: through the reader into a sink, which records
// what it was handed, and by a DECOMPRESS job. The reader hands data on
// before the MAC at its end is checked, so the property that matters is the
// job's: an entry the reader refuses (authentication failed, wrong password,
// damage) leaves no file, under its name or hidden, and an entry it accepts
// is extracted as the sink saw it. The sink never gets more bytes than the
// entry declares.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "archive/Unzip.h"
#include "exec/JobExecutor.h"
#include "jobs/Job.h"
#include "platform/FileSystem.h"
#include "platform/VolumeTable.h"

namespace {

namespace fs = std::filesystem;
using kv::fuzz::Check;

constexpr char kName[] = "entry.bin";
constexpr char kPassword[] = "pw";

void Put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
uint32_t Get32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A one-entry archive: method 99, encrypted, the given extra field body.
std::string BuildArchive(std::string_view field, uint32_t crc, uint32_t size,
                         std::string_view stored) {
    std::string extra;
    Put16(extra, 0x9901);
    Put16(extra, static_cast<uint32_t>(field.size()));
    extra += field;
    const std::string name = kName;
    std::string zip;
    Put32(zip, 0x04034b50);
    Put16(zip, 51);  // version needed
    Put16(zip, 1);   // encrypted
    Put16(zip, 99);  // AES
    Put32(zip, 0);   // time and date
    Put32(zip, crc);
    Put32(zip, static_cast<uint32_t>(stored.size()));
    Put32(zip, size);
    Put16(zip, static_cast<uint32_t>(name.size()));
    Put16(zip, static_cast<uint32_t>(extra.size()));
    zip += name + extra;
    zip += stored;
    const auto directory = static_cast<uint32_t>(zip.size());
    Put32(zip, 0x02014b50);
    Put16(zip, (3 << 8) | 30);  // made by Unix
    Put16(zip, 51);
    Put16(zip, 1);
    Put16(zip, 99);
    Put32(zip, 0);
    Put32(zip, crc);
    Put32(zip, static_cast<uint32_t>(stored.size()));
    Put32(zip, size);
    Put16(zip, static_cast<uint32_t>(name.size()));
    Put16(zip, static_cast<uint32_t>(extra.size()));
    Put16(zip, 0);  // comment
    Put16(zip, 0);  // disk
    Put16(zip, 0);  // internal attributes
    Put32(zip, 0100644u << 16);
    Put32(zip, 0);  // local header offset
    zip += name + extra;
    const auto directorySize = static_cast<uint32_t>(zip.size()) - directory;
    Put32(zip, 0x06054b50);
    Put32(zip, 0);
    Put16(zip, 1);
    Put16(zip, 1);
    Put32(zip, directorySize);
    Put32(zip, directory);
    Put16(zip, 0);
    return zip;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t fieldSize = std::min<size_t>(data[0], 32);
    if (size < 1 + fieldSize + 8) return 0;
    const std::string_view field(reinterpret_cast<const char*>(data + 1), fieldSize);
    const uint32_t crc = Get32(data + 1 + fieldSize);
    // Sizes past a few MiB only make the run slow.
    const uint32_t declared = Get32(data + 5 + fieldSize) % (4u << 20);
    const std::string_view stored(reinterpret_cast<const char*>(data + 9 + fieldSize),
                                  size - 9 - fieldSize);

    kv::fuzz::FuzzTempDir dir;
    const std::string work = dir / "work";
    const std::string queues = dir / "data";
    fs::create_directory(work);
    fs::create_directory(queues);
    const std::string archive = work + "/a.zip";
    kv::fuzz::WriteWholeFile(archive, BuildArchive(field, crc, declared, stored));

    // The reader alone.
    std::string handed;
    std::string detail;
    int code;
    {
        kv::CUnzip unzip;
        Check(unzip.Open(kv::IFileSystem::Default(), archive, &detail) == 0,
              "a well-formed archive does not open", detail);
        code = unzip.ExtractCurrent(
            kPassword, 4096,
            [&](const char* bytes, size_t n) {
                handed.append(bytes, n);
                return 0;
            },
            &detail);
    }
    Check(handed.size() <= declared, "the sink got more than the entry declares");
    if (code == 0) Check(handed.size() == declared, "an accepted entry is incomplete");

    // The job.
    kv::CJob job;
    job.id = "FUZZAES1";
    job.operation = kv::JobOperation::DECOMPRESS;
    job.flags = kv::CJob::DefaultFlags(kv::JobOperation::DECOMPRESS);
    job.password = kPassword;
    job.sources = {work};
    job.state = kv::JobState::SCHEDULED;
    kv::FixedVolumeTable volumes({});
    kv::CExecutorEnvironment env;
    env.dataFolder = queues;
    env.volumes = &volumes;
    {
        kv::CJobExecutor executor(env, &job, nullptr);
        executor.Run(0);
    }
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(work, ec)) {
        const std::string name = entry.path().filename().string();
        Check(name == "a.zip" || (name == kName && code == 0),
              code == 0 ? "extraction left a stray file" : "a refused entry left a file", name);
    }
    if (code == 0) {
        Check(fs::is_regular_file(work + "/" + kName, ec), "an accepted entry was not extracted");
        Check(kv::fuzz::ReadWholeFile(work + "/" + kName) == handed,
              "the extracted file differs from what the reader handed on");
    }
    return 0;
}
