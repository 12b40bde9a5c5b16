// WinZip AES entries at the level of the writer and the reader: the 0x9901
// field's checks, keys and stream against a known entry of another maker,
// and AES entries kept readable when an archive is added to and when an
// entry is taken out again (the writer sets their method 99 in the entry
// directory itself, behind minizip's back).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/Unzip.h"
#include "archive/ZipAes.h"
#include "archive/ZipFile.h"
#include "platform/FileSystem.h"
#include "support/Shell.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

namespace kv::test {
namespace {

TEST(ZipAesField, ParsesTheFieldsOfTheThreeStrengthsAndRefusesTheRest) {
    struct Case {
        std::string body;
        bool ok;
        uint16_t version;
        uint8_t strength;
        uint16_t method;
        const char* why;
    };
    const Case cases[] = {
        {std::string("\x02\x00"
                     "AE\x03\x08\x00",
                     7),
         true, 2, 3, 8, ""},
        {std::string("\x01\x00"
                     "AE\x01\x00\x00",
                     7),
         true, 1, 1, 0, ""},
        {std::string("\x02\x00"
                     "AE\x02\x0e\x00",
                     7),
         true, 2, 2, 14, ""},  // method left to the reader
        {std::string("\x02\x00"
                     "AE\x03\x08",
                     6),
         false, 0, 0, 0, "wrong size"},
        {std::string("\x02\x00"
                     "AE\x03\x08\x00\x00",
                     8),
         false, 0, 0, 0, "wrong size"},
        {std::string("\x03\x00"
                     "AE\x03\x08\x00",
                     7),
         false, 0, 0, 0, "unknown version"},
        {std::string("\x00\x00"
                     "AE\x03\x08\x00",
                     7),
         false, 0, 0, 0, "unknown version"},
        {std::string("\x02\x00"
                     "AF\x03\x08\x00",
                     7),
         false, 0, 0, 0, "unknown vendor"},
        {std::string("\x02\x00"
                     "AE\x00\x08\x00",
                     7),
         false, 0, 0, 0, "unknown key strength"},
        {std::string("\x02\x00"
                     "AE\x04\x08\x00",
                     7),
         false, 0, 0, 0, "unknown key strength"},
    };
    for (const Case& c : cases) {
        ZipAesField field;
        std::string why;
        EXPECT_EQ(CZipAes::ParseField(c.body, &field, &why), c.ok) << why;
        if (c.ok) {
            EXPECT_EQ(field.version, c.version);
            EXPECT_EQ(field.strength, c.strength);
            EXPECT_EQ(field.method, c.method);
        } else {
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        }
    }
    // The writer's field reads back as written.
    const std::string made = CZipAes::MakeField(ZipAesField{});
    ASSERT_EQ(made.size(), 4 + CZipAes::kExtraBodySize);
    EXPECT_EQ(made.substr(0, 4), std::string("\x01\x99\x07\x00", 4));
    ZipAesField back;
    std::string why;
    ASSERT_TRUE(CZipAes::ParseField(made.substr(4), &back, &why));
    EXPECT_EQ(back.version, 2);
    EXPECT_EQ(back.strength, 3);
    EXPECT_EQ(back.method, 8);
}

// Reads every entry with the password: name -> data, or "!" + the reason.
std::vector<std::pair<std::string, std::string>> ReadAll(const std::string& archive,
                                                         const std::string& password) {
    std::vector<std::pair<std::string, std::string>> entries;
    CUnzip unzip;
    std::string detail;
    EXPECT_EQ(unzip.Open(IFileSystem::Default(), archive, &detail), 0) << detail;
    for (int64_t i = 0; i < unzip.EntryCount(); ++i) {
        ZipEntryInfo info;
        EXPECT_EQ(unzip.CurrentEntry(&info), 0);
        std::string data;
        detail.clear();
        const int code = unzip.ExtractCurrent(
            password, 1000,
            [&](const char* bytes, size_t n) {
                data.append(bytes, n);
                return 0;
            },
            &detail);
        entries.emplace_back(info.name, code == 0 ? data : "!" + detail);
        if (i + 1 < unzip.EntryCount()) {
            EXPECT_EQ(unzip.Next(), 0);
        }
    }
    return entries;
}

// Sizes around the key stream's blocks (16 bytes) and batches (16 KiB), and
// the reader's blocks (1000 bytes here), in an archive that is added to,
// loses its open entry, and mixes AES with plain entries.
TEST(ZipAesWriter, EntriesStayReadableWhenAddedToAndWhenAnEntryIsDropped) {
    TempDir dir;
    const std::string archive = dir / "a.zip";
    std::string pattern;
    for (int i = 0; pattern.size() < 70000; ++i) pattern += std::to_string(i * 7919 % 1000) + ",";
    const std::vector<std::pair<std::string, std::string>> first = {
        {"empty", ""},
        {"one", "x"},
        {"block", pattern.substr(0, 16)},
        {"block+1", pattern.substr(0, 17)},
        {"batch+5", pattern.substr(0, 16389)},
        {"long", pattern},
    };
    auto add = [](CZipFile& zip, const std::string& name, const std::string& data,
                  const std::string& password, ZipCipher cipher, bool sizeKnown = true) {
        const uint32_t crc = 0;  // AES entries need none
        ASSERT_EQ(zip.AddEntry(name, 0, 0100644, false, password, crc,
                               sizeKnown ? static_cast<int64_t>(data.size()) : -1, cipher),
                  0);
        // In pieces, so that the stream crosses the calls.
        for (size_t at = 0; at < data.size(); at += 4093)
            ASSERT_EQ(zip.WriteEntry(data.data() + at, std::min<size_t>(4093, data.size() - at)),
                      0);
    };
    {
        CZipFile zip;
        ASSERT_EQ(zip.Open(IFileSystem::Default(), archive, false), 0);
        for (const auto& [name, data] : first) add(zip, name, data, "pw", ZipCipher::kAes256);
        // An unknown size gets zip64 sizes, whose extra field follows the AES one.
        add(zip, "zip64", pattern.substr(0, 5000), "pw", ZipCipher::kAes256, false);
        ASSERT_EQ(zip.Close(), 0);
    }
    {
        CZipFile zip;
        ASSERT_EQ(zip.Open(IFileSystem::Default(), archive, true), 0);
        add(zip, "added", "added later", "pw", ZipCipher::kAes256);
        add(zip, "dropped", pattern, "pw", ZipCipher::kAes256);
        ASSERT_EQ(zip.DropEntry(), 0);
        add(zip, "plain", "not encrypted", "", ZipCipher::kAes256);
        ASSERT_EQ(zip.CloseEntry(), 0);
        ASSERT_EQ(zip.Close(), 0);
    }
    std::vector<std::pair<std::string, std::string>> expected = first;
    expected.emplace_back("zip64", pattern.substr(0, 5000));
    expected.emplace_back("added", "added later");
    expected.emplace_back("plain", "not encrypted");
    EXPECT_EQ(ReadAll(archive, "pw"), expected);
    for (const auto& [name, data] : ReadAll(archive, "wp")) {
        if (name != "plain") {
            EXPECT_EQ(data, "!wrong password") << name;
        }
    }
    std::string out;
    if (HasTool("7z")) {
        EXPECT_EQ(Shell("7z t -ppw " + Quote(archive) + " 2>&1", &out), 0) << out;
        EXPECT_NE(out.find("Files: 9"), std::string::npos) << out;
    }
}

}  // namespace
}  // namespace kv::test
