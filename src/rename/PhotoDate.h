#pragma once
// CPhotoDate finds the moment a photo was taken: the EXIF DateTimeOriginal
// tag of a JPEG file, or DateTimeDigitized when the original is missing (a
// scanner records only that). DateTime is not used: editing programs set it
// to the moment they saved the file, which is not the camera's date.
//
// Only the head of the file is read, through IFileSystem, and parsed from
// memory with libexif: the EXIF block sits in an APP1 segment near the start
// of a JPEG and can be no larger than 64 KiB. A file that is not a JPEG, has
// no such segment, holds a damaged block or a date that is not a real date
// ("0000:00:00 00:00:00", blanks, a 31st of February) has no date taken;
// nothing in the file's bytes can make the reader fail otherwise.
//
// The date is local time as the camera's clock showed it, without a zone, so
// it is kept as calendar fields and written out unchanged.
//
// Static functions without shared state; thread-safe.

#include <cstddef>
#include <ctime>
#include <string>

namespace kv {

class IFileSystem;

class CPhotoDate {
  public:
    // How much of a file's head is read: SOI, an APP0 segment and a whole
    // APP1 segment of the largest size fit.
    static constexpr size_t kHeadBytes = 72 * 1024;

    // The date taken of the JPEG whose first bytes (or all of them) are
    // data[0, size); false when there is none.
    static bool Parse(const unsigned char* data, size_t size, std::tm* taken);

    // The date taken of the file at path (opened for reading through fs;
    // FIFOs and devices are refused by the file system); false when the
    // file cannot be read or has none.
    static bool Read(IFileSystem& fs, const std::string& path, std::tm* taken);

    // The moment of the calendar fields in the local zone, for ordering
    // photos among files that only have a modification time.
    static std::time_t Seconds(const std::tm& taken);
};

}  // namespace kv
