#pragma once
// A minimal JPEG file with an APP1 EXIF block, written byte by byte the way
// cameras lay it out (little-endian TIFF header, IFD0 with a pointer to the
// EXIF IFD, ASCII date tags), for the tests and seeds of the photo-date
// reader. No image data follows: the reader never looks past the block.
// Header-only; pure functions.

#include <cstdint>
#include <string>
#include <vector>

namespace kv::test {

// One ASCII tag: in IFD0 (exif false) or in the EXIF IFD.
struct ExifTag {
    uint16_t tag;
    std::string text;  // written with its NUL
    bool exif = true;
};

constexpr uint16_t kTagDateTime = 0x0132;           // IFD0: last saved
constexpr uint16_t kTagDateTimeOriginal = 0x9003;   // EXIF: taken
constexpr uint16_t kTagDateTimeDigitized = 0x9004;  // EXIF: digitized

namespace detail {

inline void Put16(std::string* out, uint32_t v) {
    out->push_back(static_cast<char>(v & 0xff));
    out->push_back(static_cast<char>((v >> 8) & 0xff));
}
inline void Put32(std::string* out, uint32_t v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

// An IFD at offset `at` of the TIFF data with the given ASCII tags (values
// stored after the IFD) and, when exifPointer is set, a pointer entry to
// the EXIF IFD; returns its bytes, values included.
inline std::string Ifd(uint32_t at, const std::vector<const ExifTag*>& tags, bool withPointer,
                       uint32_t exifPointer) {
    const uint32_t count = static_cast<uint32_t>(tags.size()) + (withPointer ? 1 : 0);
    std::string ifd, values;
    Put16(&ifd, count);
    uint32_t valueAt = at + 2 + 12 * count + 4;
    for (const ExifTag* t : tags) {
        const uint32_t length = static_cast<uint32_t>(t->text.size()) + 1;
        Put16(&ifd, t->tag);
        Put16(&ifd, 2);  // ASCII
        Put32(&ifd, length);
        if (length <= 4) {
            std::string inline4 = t->text;
            inline4.resize(4, '\0');
            ifd += inline4;
        } else {
            Put32(&ifd, valueAt + static_cast<uint32_t>(values.size()));
            values += t->text;
            values.push_back('\0');
            if (values.size() % 2) values.push_back('\0');
        }
    }
    if (withPointer) {
        Put16(&ifd, 0x8769);
        Put16(&ifd, 4);  // LONG
        Put32(&ifd, 1);
        Put32(&ifd, exifPointer);
    }
    Put32(&ifd, 0);  // no next IFD
    return ifd + values;
}

}  // namespace detail

// The TIFF data of an EXIF block ("II*\0" and the IFDs).
inline std::string ExifTiff(const std::vector<ExifTag>& tags) {
    std::vector<const ExifTag*> ifd0, exif;
    for (const ExifTag& t : tags) (t.exif ? exif : ifd0).push_back(&t);
    std::string tiff = std::string("II*\0", 4);
    detail::Put32(&tiff, 8);
    // IFD0 first; its size tells where the EXIF IFD starts.
    const std::string probe = detail::Ifd(8, ifd0, true, 0);
    const uint32_t exifAt = 8 + static_cast<uint32_t>(probe.size());
    tiff += detail::Ifd(8, ifd0, true, exifAt);
    tiff += detail::Ifd(exifAt, exif, false, 0);
    return tiff;
}

// SOI, a JFIF APP0, the APP1 segment holding "Exif\0\0" + tiff, and EOI.
inline std::string JpegWithExifTiff(const std::string& tiff) {
    std::string jpeg("\xff\xd8", 2);
    jpeg += std::string("\xff\xe0\x00\x10JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    jpeg += "\xff\xe1";
    const uint32_t length = static_cast<uint32_t>(payload.size()) + 2;
    jpeg.push_back(static_cast<char>(length >> 8));
    jpeg.push_back(static_cast<char>(length & 0xff));
    jpeg += payload;
    jpeg += std::string("\xff\xd9", 2);
    return jpeg;
}

inline std::string JpegWithExif(const std::vector<ExifTag>& tags) {
    return JpegWithExifTiff(ExifTiff(tags));
}

// A JPEG whose date taken is text ("2019:07:14 09:30:05").
inline std::string JpegTakenAt(const std::string& text) {
    return JpegWithExif({{kTagDateTimeOriginal, text}});
}

// A JPEG without any EXIF block.
inline std::string JpegWithoutExif() {
    std::string jpeg("\xff\xd8", 2);
    jpeg += std::string("\xff\xe0\x00\x10JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
    jpeg += std::string("\xff\xd9", 2);
    return jpeg;
}

}  // namespace kv::test
