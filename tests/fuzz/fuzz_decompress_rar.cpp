// A rar archive from the input extracted by a DECOMPRESS job through the job
// executor, in a temporary folder (see DecompressOneArchive).

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kv::fuzz::DecompressOneArchive(data, size, "a.rar");
    return 0;
}
