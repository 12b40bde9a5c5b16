#include "rename/PhotoDate.h"

#include <libexif/exif-data.h>

#include <memory>
#include <string_view>
#include <vector>

#include "platform/File.h"
#include "platform/FileSystem.h"

namespace kv {

namespace {

constexpr unsigned char kMarker = 0xff;
constexpr unsigned char kStartOfImage = 0xd8;
constexpr unsigned char kApp1 = 0xe1;
constexpr unsigned char kStartOfScan = 0xda;
constexpr std::string_view kExifHeader("Exif\0\0", 6);

struct ExifDataDeleter {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

// The APP1 segment that holds the EXIF block, header included, when it lies
// whole in data; empty otherwise. The segments before it are stepped over by
// their lengths; the image data after SOS holds no more of them.
std::string_view FindExifSegment(const unsigned char* data, size_t size) {
    if (size < 4 || data[0] != kMarker || data[1] != kStartOfImage) return {};
    size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != kMarker) return {};
        const unsigned char marker = data[at + 1];
        // Fill bytes: a marker may be preceded by any number of 0xff.
        if (marker == kMarker) {
            ++at;
            continue;
        }
        if (marker == kStartOfScan || marker == 0xd9) return {};
        // Markers without a length (RSTn, TEM) carry no segment.
        if ((marker >= 0xd0 && marker <= 0xd7) || marker == 0x01) {
            at += 2;
            continue;
        }
        const size_t length = (size_t{data[at + 2]} << 8) | data[at + 3];
        if (length < 2 || at + 2 + length > size) return {};
        const std::string_view segment(reinterpret_cast<const char*>(data + at + 4), length - 2);
        if (marker == kApp1 && segment.substr(0, kExifHeader.size()) == kExifHeader) return segment;
        at += 2 + length;
    }
    return {};
}

bool Digits(std::string_view text, size_t from, size_t count, int* value) {
    int v = 0;
    for (size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
    }
    *value = v;
    return true;
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// "YYYY:MM:DD HH:MM:SS" (the dashes and "T" some programs write are taken
// too) as calendar fields; false for anything that is not a real moment.
bool ParseExifDate(std::string_view text, std::tm* out) {
    if (text.size() < 19) return false;
    const auto dateSeparator = [](char c) { return c == ':' || c == '-'; };
    if (!dateSeparator(text[4]) || !dateSeparator(text[7]) ||
        (text[10] != ' ' && text[10] != 'T') || text[13] != ':' || text[16] != ':')
        return false;
    int year, month, day, hour, minute, second;
    if (!Digits(text, 0, 4, &year) || !Digits(text, 5, 2, &month) || !Digits(text, 8, 2, &day) ||
        !Digits(text, 11, 2, &hour) || !Digits(text, 14, 2, &minute) ||
        !Digits(text, 17, 2, &second))
        return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1800 || month < 1 || month > 12 || day < 1) return false;
    const int days = kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
    if (day > days || hour > 23 || minute > 59 || second > 60) return false;
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second == 60 ? 59 : second;  // a leap second names the same file second
    fields.tm_isdst = -1;
    // The day of the week and of the year (and the zone, unless the moment
    // falls into a gap the clocks jumped over), for the formats that show them.
    std::tm normalised = fields;
    if (std::mktime(&normalised) != static_cast<std::time_t>(-1)) {
        if (normalised.tm_hour == fields.tm_hour && normalised.tm_mday == fields.tm_mday &&
            normalised.tm_min == fields.tm_min) {
            fields = normalised;
        } else {
            fields.tm_wday = normalised.tm_wday;
            fields.tm_yday = normalised.tm_yday;
        }
    }
    *out = fields;
    return true;
}

bool DateOfTag(ExifData* exif, ExifTag tag, std::tm* taken) {
    ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_EXIF], tag);
    if (entry == nullptr || entry->format != EXIF_FORMAT_ASCII || entry->data == nullptr)
        return false;
    // The value need not end with its NUL; it never reaches past its size.
    std::string_view text(reinterpret_cast<const char*>(entry->data), entry->size);
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    return ParseExifDate(text, taken);
}

}  // namespace

bool CPhotoDate::Parse(const unsigned char* data, size_t size, std::tm* taken) {
    const std::string_view segment = FindExifSegment(data, size);
    if (segment.empty()) return false;
    std::unique_ptr<ExifData, ExifDataDeleter> exif(exif_data_new());
    if (!exif) return false;
    // Left on, libexif would "fix" a block by adding the tags it misses,
    // dates of the present moment among them.
    exif_data_unset_option(exif.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(exif.get(), reinterpret_cast<const unsigned char*>(segment.data()),
                        static_cast<unsigned int>(segment.size()));
    return DateOfTag(exif.get(), EXIF_TAG_DATE_TIME_ORIGINAL, taken) ||
           DateOfTag(exif.get(), EXIF_TAG_DATE_TIME_DIGITIZED, taken);
}

bool CPhotoDate::Read(IFileSystem& fs, const std::string& path, std::tm* taken) {
    std::unique_ptr<IFile> file;
    if (!fs.OpenForRead(path, &file).ok()) return false;
    std::vector<unsigned char> head(kHeadBytes);
    size_t filled = 0;
    while (filled < head.size()) {
        size_t got = 0;
        if (!file->Read(head.data() + filled, head.size() - filled, &got).ok()) return false;
        if (got == 0) break;
        filled += got;
        // Not a JPEG: no need to read on.
        if (filled >= 2 && (head[0] != kMarker || head[1] != kStartOfImage)) return false;
    }
    return Parse(head.data(), filled, taken);
}

std::time_t CPhotoDate::Seconds(const std::tm& taken) {
    std::tm fields = taken;
    fields.tm_isdst = -1;
    return std::mktime(&fields);
}

}  // namespace kv
