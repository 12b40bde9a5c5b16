// A rar archive from the input extracted by a DECOMPRESS job through the job
// executor, in a temporary folder (see DecompressOneArchive).

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"

// libarchive, minizip and zlib size some buffers from header fields; from a
// crafted header a request can exceed what the allocator serves at all
// (libarchive's rar5 reader asks for 2^64 - 4 bytes). Outside the sanitizer
// malloc then returns null and the library reports an error, which is the
// path worth testing: the C allocations return null here too. C++
// allocations still fail loudly.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kv::fuzz::DecompressOneArchive(data, size, "a.rar");
    return 0;
}
