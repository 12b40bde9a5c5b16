#pragma once
// FatImageMount makes a FAT32 image file and mounts it with fusefat for the
// lifetime of the object, so a test can write onto a real FAT file system
// (no links, no attributes, no owners, names that differ only in case). When
// the tools, /dev/fuse or the mount are missing, Mounted() is false and
// Reason() says why, for GTEST_SKIP. Not thread-safe.

#include <string>

namespace kv::test {

class FatImageMount {
  public:
    // Makes image (40 MiB) and mounts it on mountPoint, which is created.
    FatImageMount(const std::string& image, const std::string& mountPoint);
    ~FatImageMount();
    FatImageMount(const FatImageMount&) = delete;
    FatImageMount& operator=(const FatImageMount&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Reason() const { return reason_; }

  private:
    std::string mountPoint_;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace kv::test
