// Archives of 65,535 entries and more, and entries that may pass 4 GiB: the
// zip64 records the writer adds (checked with unzip, Python's zipfile and
// bsdtar where they are installed), a COMPRESS and DECOMPRESS of 70,000
// files, and the reader's checks of the end records against the entry
// directory on archives made byte by byte.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "archive/Unzip.h"
#include "archive/ZipFile.h"
#include "platform/FileSystem.h"
#include "support/ExecutorFixture.h"
#include "support/Shell.h"

namespace kv::test {
namespace {

using ZipArchive = ExecutorFixture;

// Checks an archive with every installed reader of other makers; expected
// is the number of entries. A reader that is missing is left out.
void CheckWithOtherTools(const std::string& archive, int64_t expected) {
    SCOPED_TRACE(archive);
    std::string out;
    if (HasTool("unzip")) {
        EXPECT_EQ(Shell("unzip -tq " + Quote(archive), &out), 0) << out;
    }
    if (HasTool("python3")) {
        EXPECT_EQ(Shell("python3 -m zipfile -t " + Quote(archive), &out), 0) << out;
        EXPECT_EQ(out.find("corrupted"), std::string::npos) << out;
        EXPECT_EQ(Shell("python3 -c 'import sys, zipfile; "
                        "print(len(zipfile.ZipFile(sys.argv[1]).infolist()))' " +
                            Quote(archive),
                        &out),
                  0)
            << out;
        EXPECT_EQ(out, std::to_string(expected) + "\n");
    }
    if (HasTool("bsdtar")) {
        EXPECT_EQ(Shell("bsdtar -tf " + Quote(archive) + " | wc -l", &out), 0) << out;
        EXPECT_EQ(std::stoll(out), expected) << out;
    } else {
        std::fprintf(stderr, "bsdtar is not installed; its check is left out\n");
    }
}

bool HasZip64EndRecords(const std::string& archive) {
    const std::string bytes = ReadFile(archive);
    return bytes.size() >= 42 && bytes.compare(bytes.size() - 42, 4, "PK\6\7", 4) == 0;
}

int CountFiles(const std::string& root) {
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        files += entry.is_regular_file() ? 1 : 0;
    return files;
}

// Counts the entries the reader walks through, and gives the last one's name.
int64_t WalkEntries(const std::string& archive, std::string* lastName, std::string* reason) {
    CUnzip reader;
    if (reader.Open(IFileSystem::Default(), archive, reason) != 0) return -1;
    int64_t walked = 0;
    for (int64_t i = 0; i < reader.EntryCount(); ++i) {
        ZipEntryInfo info;
        if (reader.CurrentEntry(&info) != 0) return -1;
        *lastName = info.name;
        ++walked;
        if (i + 1 < reader.EntryCount() && reader.Next() != 0) return -1;
    }
    return walked;
}

// "d012/f012345": a thousand entries to a folder, as a large tree has them.
std::string EntryName(int64_t i) {
    char name[48];
    std::snprintf(name, sizeof name, "d%03lld/f%06lld", static_cast<long long>(i / 1000),
                  static_cast<long long>(i));
    return name;
}

// The counts around the 16-bit limit, written straight through the writer:
// from 65,535 entries on the archive carries the zip64 end records (the
// packaged minizip writes 0xFFFF without them), also when the entry that
// reaches the limit is added to an existing archive, and every reader sees
// every entry.
TEST_F(ZipArchive, EntryCountsAroundTheSixteenBitLimit) {
    struct Case {
        int64_t entries;
        bool zip64;
        bool addOne;  // then add one entry to the closed archive
    };
    const Case cases[] = {{65534, false, true}, {65535, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        const std::string archive = dir / ("n" + std::to_string(c.entries) + ".zip");
        CZipFile zip;
        ASSERT_EQ(zip.Open(IFileSystem::Default(), archive, false), 0);
        for (int64_t i = 0; i < c.entries; ++i)
            ASSERT_EQ(zip.AddEntry(EntryName(i), 0, 0100644, false, {}, 0, 0), 0);
        ASSERT_EQ(zip.Close(), 0);
        EXPECT_EQ(HasZip64EndRecords(archive), c.zip64);
        CheckWithOtherTools(archive, c.entries);
        if (!c.addOne) continue;

        ASSERT_EQ(zip.Open(IFileSystem::Default(), archive, true), 0);
        ASSERT_EQ(zip.AddEntry("last", 0, 0100644, false, {}, 0, 4), 0);
        ASSERT_EQ(zip.WriteEntry("tail", 4), 0);
        ASSERT_EQ(zip.Close(), 0);
        EXPECT_TRUE(HasZip64EndRecords(archive));
        CheckWithOtherTools(archive, c.entries + 1);
        std::string last, reason;
        EXPECT_EQ(WalkEntries(archive, &last, &reason), c.entries + 1) << reason;
        EXPECT_EQ(last, "last");
    }
}

TEST_F(ZipArchive, CompressAndDecompressOfSeventyThousandFiles) {
    constexpr int kFiles = 70000;
    const std::string s = src + "/S";
    for (int i = 0; i < kFiles; ++i) {
        if (i % 1000 == 0) MakeDirs(s + "/A/" + EntryName(i).substr(0, 4));
        std::ofstream(s + "/A/" + EntryName(i));
    }
    constexpr int kFolders = kFiles / 1000;
    CJob job = MakeJob(JobOperation::COMPRESS, {s});
    job.SetFlag(ARCHIVE_ROOT_FOLDER, false);

    ASSERT_EQ(Run(job), 0) << job.status.last_error;
    EXPECT_EQ(job.status.files, kFiles);
    EXPECT_EQ(job.status.folders, kFolders);
    EXPECT_EQ(job.status.error_files, 0);
    ASSERT_TRUE(HasZip64EndRecords(s + "/A.zip"));
    CheckWithOtherTools(s + "/A.zip", kFiles + kFolders);

    const std::string out = dir / "out";
    MakeDirs(out);
    std::filesystem::rename(s + "/A.zip", out + "/A.zip");
    CJob extract = MakeJob(JobOperation::DECOMPRESS, {out});
    extract.id = "X70000";
    extract.SetFlag(EXTRACT_ROOT_FOLDER, true);
    ASSERT_EQ(Run(extract), 0) << extract.status.last_error;
    EXPECT_EQ(extract.status.error_files, 0);
    EXPECT_EQ(CountFiles(out + "/A"), kFiles);
    for (int i = 0; i < kFiles; ++i) {
        if (!Exists(out + "/A/" + EntryName(i))) {
            ADD_FAILURE() << "missing " << EntryName(i);
            break;
        }
    }
}

// An archive of empty stored entries "f000000", "f000001", ..., made byte by
// byte with end records as a case wants them.
struct HandMade {
    int64_t entries = 3;
    uint16_t count16 = 3;            // both counts of the end record
    bool zip64 = false;              // with a zip64 end record and its locator
    uint64_t zip64Count = 3;         // its count of all entries
    uint64_t zip64CountHere = 3;     // its count of the entries on this disk
    uint64_t zip64RecordSize = 44;   // its own size field
    int64_t locatorOffsetError = 0;  // added to where the locator points
    bool overflowMarks = false;      // the end record's directory offset says 0xFFFFFFFF
};

void Put(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string Build(const HandMade& h) {
    std::string data, directory;
    for (int64_t i = 0; i < h.entries; ++i) {
        const std::string name = EntryName(i);
        const uint64_t offset = data.size();
        Put(data, 0x04034b50, 4);
        Put(data, 20, 2);  // version needed
        Put(data, 0, 2);   // flags
        Put(data, 0, 2);   // stored
        Put(data, 0, 4);   // time
        Put(data, 0, 4);   // CRC of nothing
        Put(data, 0, 4);
        Put(data, 0, 4);
        Put(data, name.size(), 2);
        Put(data, 0, 2);
        data += name;

        Put(directory, 0x02014b50, 4);
        Put(directory, (3 << 8) | 20, 2);  // made by Unix
        Put(directory, 20, 2);
        Put(directory, 0, 2);
        Put(directory, 0, 2);
        Put(directory, 0, 4);
        Put(directory, 0, 4);
        Put(directory, 0, 4);
        Put(directory, 0, 4);
        Put(directory, name.size(), 2);
        Put(directory, 0, 2);
        Put(directory, 0, 2);
        Put(directory, 0, 2);  // disk
        Put(directory, 0, 2);  // internal attributes
        Put(directory, 0100644u << 16, 4);
        Put(directory, offset, 4);
        directory += name;
    }
    std::string bytes = data + directory;
    if (h.zip64) {
        const uint64_t recordOffset = bytes.size();
        Put(bytes, 0x06064b50, 4);
        Put(bytes, h.zip64RecordSize, 8);
        Put(bytes, 45, 2);
        Put(bytes, 45, 2);
        Put(bytes, 0, 4);
        Put(bytes, 0, 4);
        Put(bytes, h.zip64CountHere, 8);
        Put(bytes, h.zip64Count, 8);
        Put(bytes, directory.size(), 8);
        Put(bytes, data.size(), 8);
        Put(bytes, 0x07064b50, 4);
        Put(bytes, 0, 4);
        Put(bytes, recordOffset + h.locatorOffsetError, 8);
        Put(bytes, 1, 4);
    }
    Put(bytes, 0x06054b50, 4);
    Put(bytes, 0, 2);
    Put(bytes, 0, 2);
    Put(bytes, h.count16, 2);
    Put(bytes, h.count16, 2);
    Put(bytes, directory.size(), 4);
    Put(bytes, h.overflowMarks ? 0xFFFFFFFFu : data.size(), 4);
    Put(bytes, 0, 2);
    return bytes;
}

// Counts that overflow 16 bits are taken from the zip64 end record; an
// archive of exactly 65,535 entries needs none.
TEST_F(ZipArchive, ReaderTakesTheZip64CountOverTheSixteenBitOne) {
    struct Case {
        const char* name;
        HandMade archive;
    };
    const Case cases[] = {
        {"0xFFFF with a zip64 record of 65,540",
         {.entries = 65540,
          .count16 = 0xFFFF,
          .zip64 = true,
          .zip64Count = 65540,
          .zip64CountHere = 65540}},
        {"exactly 65,535 without zip64 records", {.entries = 65535, .count16 = 0xFFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string archive = dir / "hand.zip";
        WriteFile(archive, Build(c.archive));
        std::string last, reason;
        EXPECT_EQ(WalkEntries(archive, &last, &reason), c.archive.entries) << reason;
        EXPECT_EQ(last, EntryName(c.archive.entries - 1));
    }
}

// An archive made the way the reader must trust: 0xFFFF in the end record
// and the true count in the zip64 record, extracted whole by DECOMPRESS.
TEST_F(ZipArchive, DecompressExtractsEveryEntryPastTheSixteenBitCount) {
    const std::string folder = dir / "in";
    HandMade h{.entries = 65540,
               .count16 = 0xFFFF,
               .zip64 = true,
               .zip64Count = 65540,
               .zip64CountHere = 65540};
    WriteFile(folder + "/hand.zip", Build(h));
    CJob job = MakeJob(JobOperation::DECOMPRESS, {folder});
    job.SetFlag(EXTRACT_ROOT_FOLDER, true);
    ASSERT_EQ(Run(job), 0) << job.status.last_error;
    EXPECT_TRUE(Exists(folder + "/hand/" + EntryName(0)));
    EXPECT_TRUE(Exists(folder + "/hand/" + EntryName(65535)));
    EXPECT_TRUE(Exists(folder + "/hand/" + EntryName(65539)));
    EXPECT_EQ(CountFiles(folder + "/hand"), 65540);
}

// End records that do not match the entry directory, or a zip64 end record
// that is cut short, points nowhere or contradicts itself: the archive is
// refused as a whole with a reason, and nothing of it is extracted.
TEST_F(ZipArchive, InconsistentEndRecordsAreRefusedBeforeAnythingIsExtracted) {
    struct Case {
        const char* name;
        HandMade archive;
        const char* reason;
    };
    const Case cases[] = {
        {"0xFFFF without zip64 records over 65,540 entries (the packaged minizip's way)",
         {.entries = 65540, .count16 = 0xFFFF},
         "its entry directory holds more entries than the 65535 its end record announces"},
        {"zip64 count above the directory's",
         {.zip64 = true, .zip64Count = 5, .zip64CountHere = 5},
         "its entry directory ends after 3 of the 5 entries its end record announces"},
        {"zip64 count below the directory's",
         {.zip64 = true, .zip64Count = 2, .zip64CountHere = 2},
         "its entry directory holds more entries than the 2 its end record announces"},
        {"locator pointing beside the zip64 record",
         {.zip64 = true, .locatorOffsetError = -8},
         "its zip64 end record is missing or damaged"},
        {"zip64 record cut short",
         {.zip64 = true, .zip64RecordSize = 20},
         "its zip64 end record is truncated or damaged"},
        {"zip64 counts that disagree",
         {.zip64 = true, .zip64Count = 3, .zip64CountHere = 2},
         "its zip64 end record contradicts itself about the number of entries"},
        {"overflow marks without a zip64 record",
         {.overflowMarks = true},
         "its zip64 end record is missing"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir / ("case" + std::to_string(n));
        WriteFile(folder + "/bad.zip", Build(c.archive));
        CJob job = MakeJob(JobOperation::DECOMPRESS, {folder});
        job.id = "E" + std::to_string(n++);
        EXPECT_LT(Run(job), 0);
        EXPECT_EQ(job.status.last_error,
                  folder + "/bad.zip: cannot open the archive: " + std::string(c.reason));
        EXPECT_EQ(Snapshot(folder).size(), 1u) << "only the archive itself";
    }
}

// An entry whose size is unknown or may pass 4 GiB is written with zip64
// sizes (an extra field of id 1 in its local header, format version 4.5);
// others without. Every such archive reads back here and elsewhere.
TEST_F(ZipArchive, EntriesThatMayPassFourGiBGetZip64Sizes) {
    constexpr int64_t kGiB = 1ll << 30;
    struct Case {
        int64_t expectedSize;
        bool zip64;
    };
    const Case cases[] = {{-1, true},           {0, false},
                          {4000000000, false},  {0xFFFFFFFFll - 1, true},
                          {0xFFFFFFFFll, true}, {5 * kGiB, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedSize);
        EXPECT_EQ(CZipFile::NeedsZip64(c.expectedSize), c.zip64);
        const std::string archive = dir / ("e" + std::to_string(n++) + ".zip");
        CZipFile zip;
        ASSERT_EQ(zip.Open(IFileSystem::Default(), archive, false), 0);
        ASSERT_EQ(zip.AddEntry("data", 0, 0100644, false, {}, 0, c.expectedSize), 0);
        ASSERT_EQ(zip.WriteEntry("0123456789", 10), 0);
        ASSERT_EQ(zip.Close(), 0);
        const std::string bytes = ReadFile(archive);
        ASSERT_GT(bytes.size(), 34u + 4);
        const int versionNeeded = static_cast<unsigned char>(bytes[4]);
        const size_t extraLength =
            static_cast<unsigned char>(bytes[28]) | static_cast<unsigned char>(bytes[29]) << 8;
        const bool zip64Extra = extraLength >= 4 && bytes.compare(30 + 4, 2, "\1\0", 2) == 0;
        EXPECT_EQ(zip64Extra, c.zip64);
        EXPECT_EQ(versionNeeded >= 45, c.zip64);
        CheckWithOtherTools(archive, 1);

        const std::string folder = dir / ("x" + std::to_string(n));
        MakeDirs(folder);
        std::filesystem::rename(archive, folder + "/e.zip");
        CJob job = MakeJob(JobOperation::DECOMPRESS, {folder});
        job.id = "Z" + std::to_string(n);
        ASSERT_EQ(Run(job), 0) << job.status.last_error;
        EXPECT_EQ(ReadFile(folder + "/data"), "0123456789");
    }
}

}  // namespace
}  // namespace kv::test
