/*
 * Creates a FAT32 image and mounts it through FUSE for the object's lifetime, recording a reason
 * when it cannot.
 */
#include "support/FatImageMount.h"

#include <filesystem>

#include "support/Shell.h"

namespace kv::test {

FatImageMount::FatImageMount(const std::string& image, const std::string& mountPoint)
    : mountPoint_(mountPoint) {
    if (!HasTool("fusefat") || !HasTool("mkfs.vfat") || !std::filesystem::exists("/dev/fuse")) {
        reason_ = "fusefat, mkfs.vfat or /dev/fuse is missing";
        return;
    }
    std::error_code ignored;
    std::filesystem::create_directories(mountPoint, ignored);
    // The steps are chained with &&, so any failing step leaves mounted_ false.
    mounted_ = Shell("truncate -s 40M " + Quote(image) + " && mkfs.vfat -F 32 " + Quote(image) +
                     " && fusefat -o rw+ " + Quote(image) + " " + Quote(mountPoint)) == 0;
    if (!mounted_) reason_ = "the FAT32 image could not be mounted";
}

FatImageMount::~FatImageMount() {
    // Only a successful mount is undone; umount is tried when fusermount fails.
    if (mounted_) Shell("fusermount -u " + Quote(mountPoint_) + " || umount " + Quote(mountPoint_));
}

}  // namespace kv::test
