// The date-taken reader over arbitrary file heads: a JPEG segment walk and
// libexif over whatever block it finds. It must never crash or read past
// the data, and a date it finds is a real calendar moment.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "rename/PhotoDate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's length, so a read past it is caught.
    const std::vector<unsigned char> head(data, data + size);
    std::tm taken{};
    if (kv::CPhotoDate::Parse(head.data(), head.size(), &taken)) {
        kv::fuzz::Check(taken.tm_mon >= 0 && taken.tm_mon < 12, "month out of range");
        kv::fuzz::Check(taken.tm_mday >= 1 && taken.tm_mday <= 31, "day out of range");
        kv::fuzz::Check(taken.tm_hour >= 0 && taken.tm_hour < 24, "hour out of range");
        kv::fuzz::Check(taken.tm_year >= -100, "year before 1800");
    }
    return 0;
}
