/*
 * Checks that the date taken is read from the EXIF block of JPEG bytes, preferring the original
 * date over the digitized one, ignoring the last-saved date and rejecting dates that are unset,
 * blank, impossible or cut short. It also checks malformed structures and a block behind a large
 * ICC segment. Reading real files looks only at their head, so it fails for a photo whose block
 * lies far in, as well as for text, a FIFO, a folder and a missing file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "platform/FileSystem.h"
#include "rename/PhotoDate.h"
#include "rename/TestClock.h"
#include "rename/TimeFormat.h"
#include "support/ExifJpeg.h"
#include "support/TempDir.h"

namespace kv {
namespace {

using test::ExifTag;
using test::JpegTakenAt;
using test::JpegWithExif;
using test::JpegWithExifTiff;
using test::kTagDateTime;
using test::kTagDateTimeDigitized;
using test::kTagDateTimeOriginal;

// The date taken of bytes as "YYYY-MM-DD HH:MM:SS", or "none".
std::string TakenOf(const std::string& bytes) {
    // Parse works on the raw bytes and their length; on failure this returns "none" before taken
    // is ever formatted.
    std::tm taken{};
    if (!CPhotoDate::Parse(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                           &taken))
        return "none";
    return CTimeFormat::Format("%Y-%m-%d %H:%M:%S", taken);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(PhotoDateTest, FindsTheDateTakenOrNothing) {
    const std::string good = JpegTakenAt("2019:07:14 09:30:05");
    std::string cut = good.substr(0, good.size() - 40);  // the block's end is missing
    std::string badByteOrder = good;
    badByteOrder[2 + 18 + 4 + 6] = 'X';  // "XI*\0": no TIFF header
    std::string offsetsOut = JpegWithExifTiff(std::string("II*\0\xff\xff\xff\x7f", 8));
    // A large APP2 (an ICC profile) before the EXIF block.
    std::string afterIcc("\xff\xd8\xff\xe2\x40\x00", 6);
    // The segment length 0x4000 counts its own two bytes, so the body is 0x4000 - 2 = 16382 bytes;
    // good.substr(2) then drops good's own start-of-image marker so that its EXIF segment follows
    // this one directly.
    afterIcc += std::string(0x4000 - 2, 'i');
    afterIcc += good.substr(2);

    struct Case {
        const char* what;
        std::string bytes;
        const char* expected;
    };
    // Dates must name a real moment: 2019 has no February 29, hour 24 is out of range and a date
    // without its time is cut short, while dashes with a T are read like the colon form.
    const Case cases[] = {
        {"original", good, "2019-07-14 09:30:05"},
        {"digitized only (a scan)", JpegWithExif({{kTagDateTimeDigitized, "2001:12:24 18:00:00"}}),
         "2001-12-24 18:00:00"},
        {"original before digitized",
         JpegWithExif({{kTagDateTimeDigitized, "2001:12:24 18:00:00"},
                       {kTagDateTimeOriginal, "2000:01:02 03:04:05"}}),
         "2000-01-02 03:04:05"},
        {"last saved is not taken", JpegWithExif({{kTagDateTime, "2022:05:06 07:08:09", false}}),
         "none"},
        {"dashes and T", JpegTakenAt("2019-07-14T09:30:05"), "2019-07-14 09:30:05"},
        {"leap day", JpegTakenAt("2020:02:29 23:59:59"), "2020-02-29 23:59:59"},
        {"no date set", JpegTakenAt("0000:00:00 00:00:00"), "none"},
        {"blanks", JpegTakenAt("    :  :     :  :  "), "none"},
        {"no such day", JpegTakenAt("2019:02:29 10:00:00"), "none"},
        {"hour 24", JpegTakenAt("2019:02:28 24:00:00"), "none"},
        {"cut short", JpegTakenAt("2019:07:14"), "none"},
        {"no EXIF", test::JpegWithoutExif(), "none"},
        {"not a JPEG", "\x89PNG\r\n\x1a\n" + good, "none"},
        {"empty", "", "none"},
        {"block cut off", cut, "none"},
        {"no TIFF header", badByteOrder, "none"},
        {"IFD outside the block", offsetsOut, "none"},
        {"after an ICC profile", afterIcc, "2019-07-14 09:30:05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TakenOf(c.bytes), c.expected);
    }
}

TEST(PhotoDateTest, ReadsTheHeadOfRealFilesOnly) {
    test::TempDir dir;
    WriteFile(dir / "photo.jpg", JpegTakenAt("2019:07:14 09:30:05"));
    // The block behind a megabyte of other segments is not looked for.
    std::string far("\xff\xd8", 2);
    // Each segment declares length 0xffff, its two length bytes included, so 0xfffd body bytes
    // follow; 20 segments of 65537 bytes each put the EXIF block past 1.3 MB.
    for (int i = 0; i < 20; ++i)
        far += std::string("\xff\xe2\xff\xff", 4) + std::string(0xfffd, 'x');
    WriteFile(dir / "far.jpg", far + JpegTakenAt("2019:07:14 09:30:05").substr(2));
    WriteFile(dir / "text.jpg", "not a photo at all");
    // A FIFO and a folder with photo names, plus a missing file, must all make Read fail.
    ASSERT_EQ(mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir / "folder.jpg").c_str(), 0700), 0);

    IFileSystem& fs = IFileSystem::Default();
    std::tm taken{};
    ASSERT_TRUE(CPhotoDate::Read(fs, dir / "photo.jpg", &taken));
    EXPECT_EQ(CTimeFormat::Format("%Y%m%d-%H%M%S", taken), "20190714-093005");
    // The moment is the camera's local time.
    EXPECT_EQ(CPhotoDate::Seconds(taken), test::LocalMoment(2019, 7, 14, 9, 30, 5));
    // The far file holds a valid date, so its failure shows only that the search stops at the
    // head.
    for (const char* name : {"far.jpg", "text.jpg", "pipe.jpg", "folder.jpg", "missing.jpg"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(CPhotoDate::Read(fs, dir / name, &taken));
    }
}

}  // namespace
}  // namespace kv
