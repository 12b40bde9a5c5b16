// Encrypted zip archives through COMPRESS and DECOMPRESS jobs: the WinZip
// AES-256 entries written by default (their headers, checked byte by byte),
// the traditional cipher on request, extraction by 7z and bsdtar of what we
// write and by us of what they write (checked-in archives and live runs),
// and altered entries that are refused without leaving a file.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/ExecutorFixture.h"
#include "support/Shell.h"

namespace kv::test {
namespace {

constexpr char kPassword[] = "s3cret pass";
constexpr char kAuthenticationFailed[] = "damaged or altered (authentication failed)";

class ZipAes : public ExecutorFixture {
  protected:
    // Compresses root's folder "T" into root/T.zip with the job's password.
    std::string CompressTree(const std::string& root, bool traditional, bool verify = false) {
        CJob job = MakeJob(JobOperation::COMPRESS, {root});
        job.id = traditional ? "ZIPTRAD" : "ZIPAES";
        job.password = kPassword;
        job.SetFlag(ARCHIVE_ENCRYPT, true);
        job.SetFlag(ZIP_TRADITIONAL_ENCRYPTION, traditional);
        job.SetFlag(VERIFY_COPIES, verify);
        EXPECT_EQ(Run(job), 0) << job.status.last_error;
        EXPECT_EQ(job.status.error_files, 0);
        return root + "/T.zip";
    }
};

uint16_t Le16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                                 (static_cast<unsigned char>(b[at + 1]) << 8));
}
uint32_t Le32(const std::string& b, size_t at) {
    return Le16(b, at) | (static_cast<uint32_t>(Le16(b, at + 2)) << 16);
}

// One entry as its central record and local header describe it.
struct EntryLayout {
    std::string name;
    uint16_t versionNeeded = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t localVersionNeeded = 0;
    uint16_t localMethod = 0;
    uint32_t crc = 0;
    uint32_t storedSize = 0;
    uint32_t size = 0;
    size_t centralRecord = 0;  // offset of the central record
    size_t dataStart = 0;      // offset of the stored data (salt first for AES)
    std::string aesField;      // body of the 0x9901 field of the central record, if any
    std::string localAesField;
};

std::string FindField(const std::string& extra, uint16_t id) {
    for (size_t at = 0; at + 4 <= extra.size();) {
        const uint16_t length = Le16(extra, at + 2);
        if (Le16(extra, at) == id) return extra.substr(at + 4, length);
        at += 4 + length;
    }
    return {};
}

// The entries of an archive without a comment and without zip64 records.
std::map<std::string, EntryLayout> Layout(const std::string& bytes) {
    std::map<std::string, EntryLayout> entries;
    const size_t end = bytes.size() - 22;
    if (bytes.size() < 22 || Le32(bytes, end) != 0x06054b50) {
        ADD_FAILURE() << "no end record";
        return entries;
    }
    size_t at = Le32(bytes, end + 16);
    for (uint16_t i = 0; i < Le16(bytes, end + 10); ++i) {
        EntryLayout e;
        e.centralRecord = at;
        e.versionNeeded = Le16(bytes, at + 6);
        e.flags = Le16(bytes, at + 8);
        e.method = Le16(bytes, at + 10);
        e.crc = Le32(bytes, at + 16);
        e.storedSize = Le32(bytes, at + 20);
        e.size = Le32(bytes, at + 24);
        const size_t nameLength = Le16(bytes, at + 28);
        const size_t extraLength = Le16(bytes, at + 30);
        e.name = bytes.substr(at + 46, nameLength);
        e.aesField = FindField(bytes.substr(at + 46 + nameLength, extraLength), 0x9901);
        const size_t local = Le32(bytes, at + 42);
        e.localVersionNeeded = Le16(bytes, local + 4);
        e.localMethod = Le16(bytes, local + 8);
        const size_t localName = Le16(bytes, local + 26);
        const size_t localExtra = Le16(bytes, local + 28);
        e.localAesField = FindField(bytes.substr(local + 30 + localName, localExtra), 0x9901);
        e.dataStart = local + 30 + localName + localExtra;
        at += 46 + nameLength + extraLength + Le16(bytes, at + 32);
        entries[e.name] = e;
    }
    return entries;
}

// The tree the interoperation tests pack: stored-size and deflated data,
// an empty file, a file past 64 KiB, a UTF-8 name and a folder.
void MakeTree(const std::string& root) {
    WriteFile(root + "/small.txt", "hello from the fixture\n");
    WriteFile(root + "/empty.txt", "");
    std::string lines;
    for (int i = 0; i < 4000; ++i) lines += "line " + std::to_string(i) + " of a long file\n";
    WriteFile(root + "/sub/big.txt", lines);
    std::mt19937 gen(22);
    std::string noise(300000, '\0');
    for (char& c : noise) c = static_cast<char>(gen());
    WriteFile(root + "/sub/noise.bin", noise);
    WriteFile(root + "/grüße-日本.txt", "Grüße\n");
}

// Files only (tools differ in whether they make folder entries and times).
std::map<std::string, std::string> Files(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& [name, contents] : Snapshot(root)) {
        if (contents != "d") files[name] = contents;
    }
    return files;
}

// Paths below root whose name starts with the temporary-file prefix.
std::vector<std::string> TempFiles(const std::string& root) {
    std::vector<std::string> found;
    for (const auto& [rel, _] : Snapshot(root)) {
        if (std::filesystem::path(rel).filename().string().rfind(".kestrovane-", 0) == 0)
            found.push_back(rel);
    }
    return found;
}

TEST_F(ZipAes, CompressWritesAesEntriesUnlessTheTraditionalCipherIsAsked) {
    struct Case {
        const char* name;
        bool traditional;
    };
    for (const Case c : {Case{"aes", false}, Case{"traditional", true}}) {
        SCOPED_TRACE(c.name);
        const std::string root = dir / c.name;
        MakeTree(root + "/T");
        // Verification after copy reads the part back before naming it.
        const std::string archive = CompressTree(root, c.traditional, true);
        const std::string bytes = ReadFile(archive);
        const std::map<std::string, EntryLayout> entries = Layout(bytes);
        ASSERT_EQ(entries.size(), 7u);
        for (const auto& [name, e] : entries) {
            SCOPED_TRACE(name);
            if (name.back() == '/') {
                EXPECT_EQ(e.flags & 1, 0);  // folders carry no data to encrypt
                EXPECT_TRUE(e.aesField.empty());
                continue;
            }
            EXPECT_EQ(e.flags & 1, 1);
            if (c.traditional) {
                EXPECT_EQ(e.method, 8);
                EXPECT_TRUE(e.aesField.empty());
                EXPECT_EQ(e.crc, crc32(0,
                                       reinterpret_cast<const Bytef*>(
                                           ReadFile(root + "/T/" + name.substr(2)).data()),
                                       e.size));
                continue;
            }
            // AE-2, "AE", AES-256, deflated; in both headers.
            const std::string field(
                "\x02\x00"
                "AE"
                "\x03\x08\x00",
                7);
            EXPECT_EQ(e.method, 99);
            EXPECT_EQ(e.localMethod, 99);
            EXPECT_EQ(e.versionNeeded, 51);
            EXPECT_EQ(e.localVersionNeeded, 51);
            EXPECT_EQ(e.aesField, field);
            EXPECT_EQ(e.localAesField, field);
            EXPECT_EQ(e.crc, 0u);
            // Salt, verifier, the deflated data, MAC: at least 28 bytes more
            // than deflate alone could make of nothing.
            EXPECT_GE(e.storedSize, 28u + 2u);
        }
        // Salts are random per entry.
        if (!c.traditional) {
            EXPECT_NE(bytes.substr(entries.at("T/small.txt").dataStart, 16),
                      bytes.substr(entries.at("T/empty.txt").dataStart, 16));
        }

        // Back with the password (verifying the copies: AE-2 entries have
        // no CRC to compare with), refused with another.
        const std::string right = root + "/right";
        const std::string wrong = root + "/wrong";
        for (const std::string& folder : {right, wrong}) {
            MakeDirs(folder);
            std::filesystem::copy_file(archive, folder + "/T.zip");
            CJob extract = MakeJob(JobOperation::DECOMPRESS, {folder});
            extract.id = std::string("X") + c.name + (folder == right ? "R" : "W");
            extract.password = folder == right ? kPassword : "s3cret pas";
            extract.SetFlag(VERIFY_COPIES, true);
            const int code = Run(extract);
            if (folder == right) {
                EXPECT_EQ(code, 0) << extract.status.last_error;
                EXPECT_EQ(Snapshot(right + "/T"), Snapshot(root + "/T"));
            } else {
                EXPECT_EQ(code, -22);
                EXPECT_NE(extract.status.last_error.find("wrong password"), std::string::npos)
                    << extract.status.last_error;
                EXPECT_EQ(Files(wrong).size(), 1u);  // the archive alone
            }
            EXPECT_EQ(TempFiles(folder), std::vector<std::string>{});
        }
    }
}

TEST_F(ZipAes, OurArchivesExtractWithSevenZipAndBsdtar) {
    const bool sevenZip = HasTool("7z");
    const bool bsdtar = HasTool("bsdtar");
    if (!sevenZip && !bsdtar) GTEST_SKIP() << "neither 7z nor bsdtar is installed";
    const std::string root = dir / "ours";
    MakeTree(root + "/T");
    const std::string archive = CompressTree(root, false);
    struct Tool {
        bool present;
        const char* name;
        std::string command;  // extracts the archive into the current folder
    };
    const Tool tools[] = {
        {sevenZip, "7z", "7z x -y -p" + Quote(kPassword) + " " + Quote(archive) + " >/dev/null"},
        {bsdtar, "bsdtar", "bsdtar -x --passphrase " + Quote(kPassword) + " -f " + Quote(archive)},
    };
    for (const Tool& tool : tools) {
        if (!tool.present) {
            std::fprintf(stderr, "%s is not installed; its check is left out\n", tool.name);
            continue;
        }
        SCOPED_TRACE(tool.name);
        const std::string out = root + "/" + tool.name;
        MakeDirs(out);
        std::string output;
        EXPECT_EQ(Shell("cd " + Quote(out) + " && " + tool.command + " 2>&1", &output), 0)
            << output;
        EXPECT_EQ(Files(out + "/T"), Files(root + "/T"));
        // A wrong password fails with them too.
        const std::string wrong = root + "/" + tool.name + "-wrong";
        MakeDirs(wrong);
        std::string command = tool.command;
        command.replace(command.find(Quote(kPassword)), Quote(kPassword).size(), "wrong");
        EXPECT_NE(Shell("cd " + Quote(wrong) + " && " + command + " 2>&1", &output), 0) << output;
    }
}

// The tree of the checked-in archives (see tests/testdata/README.md).
std::map<std::string, std::string> FixtureFiles() {
    std::string lines;
    for (int i = 0; i < 2000; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "line %06d of a file longer than sixty-four KiB\n", i);
        lines += line;
    }
    return {{"small.txt", "hello from the fixture\n"},
            {"empty.txt", ""},
            {"big.txt", lines},
            {"grüße-日本.txt", "Grüße\n"}};
}

TEST_F(ZipAes, ArchivesOfSevenZipAndBsdtarExtract) {
    const char* testData = std::getenv("KV_TESTDATA");
    ASSERT_NE(testData, nullptr);
    struct Case {
        std::string name;
        std::string archive;  // a checked-in archive, or empty for a live run
        std::string command;  // for a live run: packs the tree T of the current folder
        bool present;
    };
    const std::string pass = Quote(kPassword);
    const std::vector<Case> cases = {
        {"7z checked in", "aes256_7z.zip", "", true},
        {"bsdtar checked in", "aes256_bsdtar.zip", "", true},
        {"bsdtar stored checked in", "aes256_bsdtar_store.zip", "", true},
        {"7z deflate", "", "7z a -tzip -mem=AES256 -mx=5 -p" + pass + " T.zip T >/dev/null",
         HasTool("7z")},
        {"7z store", "", "7z a -tzip -mem=AES256 -mx=0 -p" + pass + " T.zip T >/dev/null",
         HasTool("7z")},
        {"bsdtar deflate", "",
         "bsdtar --format zip --options zip:encryption=aes256 --passphrase " + pass +
             " -cf T.zip T",
         HasTool("bsdtar")},
        {"bsdtar aes128 store", "",
         "bsdtar --format zip --options zip:compression=store,zip:encryption=aes128 "
         "--passphrase " +
             pass + " -cf T.zip T",
         HasTool("bsdtar")},
    };
    int n = 0;
    for (const Case& c : cases) {
        if (!c.present) {
            std::fprintf(stderr, "%s: the tool is not installed; left out\n", c.name.c_str());
            continue;
        }
        SCOPED_TRACE(c.name);
        const std::string folder = dir / ("case" + std::to_string(n++));
        std::map<std::string, std::string> expected;
        if (!c.archive.empty()) {
            MakeDirs(folder);
            std::filesystem::copy_file(std::string(testData) + "/archives/" + c.archive,
                                       folder + "/T.zip");
            expected = FixtureFiles();
            // The stored one holds small.txt and random.bin only.
            if (c.archive == "aes256_bsdtar_store.zip")
                expected = {{"small.txt", expected.at("small.txt")}};
        } else {
            MakeTree(folder + "/T");
            expected = Files(folder + "/T");
            std::string out;
            ASSERT_EQ(Shell("cd " + Quote(folder) + " && " + c.command + " 2>&1", &out), 0) << out;
            std::filesystem::rename(folder + "/T", folder + "/source");
        }
        CJob job = MakeJob(JobOperation::DECOMPRESS, {folder});
        job.id = "INTEROP" + std::to_string(n);
        job.password = kPassword;
        job.SetFlag(EXTRACT_ROOT_FOLDER, !c.archive.empty());
        ASSERT_EQ(Run(job), 0) << job.status.last_error;
        std::map<std::string, std::string> found = Files(folder + "/T");
        if (!c.archive.empty()) {
            // random.bin: 3,000 random bytes whose CRC-32 the README gives.
            ASSERT_EQ(found.count("random.bin"), 1u);
            const std::string& random = found["random.bin"];
            EXPECT_EQ(random.size(), 3000u);
            EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(random.data()), 3000), 0x418c4af4u);
            found.erase("random.bin");
        }
        EXPECT_EQ(found, expected);
        EXPECT_EQ(TempFiles(folder), std::vector<std::string>{});
    }
}

// Bytes of an AES entry altered on disk: the entry is refused with a reason,
// the entries before it are extracted, and nothing of it is left (not under
// its name, not as a hidden temporary file).
TEST_F(ZipAes, AlteredEntriesAreRefusedAndLeaveNothing) {
    const std::string root = dir / "made";
    WriteFile(root + "/T/a-first.txt", "an entry before the altered one");
    std::string data;
    std::mt19937 gen(7);
    for (int i = 0; i < 40000; ++i) data += "row " + std::to_string(gen() % 1000) + "\n";
    WriteFile(root + "/T/b-data.txt", data);
    WriteFile(root + "/T/c-after.txt", "an entry after it");
    const std::string archive = CompressTree(root, false);
    const std::string original = ReadFile(archive);
    const EntryLayout entry = Layout(original).at("T/b-data.txt");
    ASSERT_GT(entry.storedSize, 1000u);
    const size_t salt = entry.dataStart;
    const size_t cipher = salt + 18;
    const size_t mac = entry.dataStart + entry.storedSize - 10;
    const size_t field = entry.centralRecord + 46 + entry.name.size();  // first extra field

    struct Case {
        const char* name;
        size_t offset;
        unsigned char mask;
        const char* reason;
    };
    const Case cases[] = {
        // The keys come from the salt, and the verifier from the keys: a
        // changed salt reads as a wrong password.
        {"salt", salt + 3, 0x01, "wrong password"},
        {"verifier", salt + 16, 0x80, "wrong password"},
        {"first data byte", cipher, 0x01, kAuthenticationFailed},
        {"middle data byte", cipher + (mac - cipher) / 2, 0x10, kAuthenticationFailed},
        {"last data byte", mac - 1, 0x01, kAuthenticationFailed},
        {"first MAC byte", mac, 0x01, kAuthenticationFailed},
        {"last MAC byte", mac + 9, 0x40, kAuthenticationFailed},
        // The stored size cut by one: the MAC is read from the wrong place.
        {"stored size", entry.centralRecord + 20, 0x01, kAuthenticationFailed},
        // The 0x9901 field is not covered by the MAC: stored instead of
        // deflated hands on the deflated bytes, fewer than the entry
        // declares, which is found out only at their end.
        {"real method", field + 4 + 5, 0x08, "the entry holds less data than it declares"},
        {"strength", field + 4 + 4, 0x02, "wrong password"},
        {"vendor", field + 4 + 2, 0x20, "its AES field names an unknown vendor"},
    };
    ASSERT_EQ(Le16(original, field), 0x9901);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir / ("t" + std::to_string(n++));
        MakeDirs(folder);
        std::string altered = original;
        altered[c.offset] = static_cast<char>(altered[c.offset] ^ c.mask);
        WriteFile(folder + "/T.zip", altered);
        CJob job = MakeJob(JobOperation::DECOMPRESS, {folder});
        job.id = "TAMPER" + std::to_string(n);
        job.password = kPassword;
        EXPECT_EQ(Run(job), -22);
        EXPECT_NE(job.status.last_error.find("T.zip: T/b-data.txt: " + std::string(c.reason)),
                  std::string::npos)
            << job.status.last_error;
        // Entries before the altered one are extracted, the ones after it
        // are not reached.
        const std::map<std::string, EntryLayout> entries = Layout(original);
        EXPECT_EQ(Exists(folder + "/T/a-first.txt"),
                  entries.at("T/a-first.txt").centralRecord < entry.centralRecord);
        EXPECT_FALSE(Exists(folder + "/T/b-data.txt"));
        EXPECT_EQ(TempFiles(folder), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace kv::test
