// The content hash of verification after copy: a file's digest, read from
// the device, equals the digest of its bytes fed in any pieces; any changed,
// missing or extra byte changes it; failures and stops are told apart.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ContentHash.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

namespace kv {
namespace {

ContentDigest DigestOf(const std::string& bytes, size_t piece) {
    CContentHash hash;
    for (size_t at = 0; at < bytes.size(); at += piece)
        hash.Update(bytes.data() + at, std::min(piece, bytes.size() - at));
    return hash.Digest();
}

TEST(ContentHash, FileDigestEqualsTheDigestOfItsBytesAndTellsChangesApart) {
    test::TempDir dir;
    const std::string path = dir / "file";
    test::WritePatternFile(path, 1000003, 4);
    const std::string bytes = test::ReadFile(path);
    std::vector<char> buffer(4096);
    for (const bool fromDevice : {false, true}) {
        ContentDigest digest;
        Status error;
        int64_t read = 0;
        ASSERT_EQ(CContentHash::HashFile(IFileSystem::Default(), path, fromDevice, buffer.data(),
                                         buffer.size(), &digest, &error, {}, &read),
                  CContentHash::Outcome::kDone);
        EXPECT_EQ(read, 1000003);
        EXPECT_EQ(digest, DigestOf(bytes, 1));
        EXPECT_EQ(digest, DigestOf(bytes, 65536));
    }
    std::string flipped = bytes;
    flipped[500000] ^= 1;
    const std::string cases[] = {flipped, bytes.substr(0, bytes.size() - 1), bytes + '\0',
                                 std::string(bytes.size(), '\0')};
    for (const std::string& other : cases)
        EXPECT_FALSE(DigestOf(other, 4096) == DigestOf(bytes, 4096));
    // The empty file has a digest of its own too.
    EXPECT_FALSE(DigestOf("", 1) == DigestOf(std::string(1, '\0'), 1));
}

TEST(ContentHash, MissingFileFailsAndAStopEndsTheReading) {
    test::TempDir dir;
    std::vector<char> buffer(4096);
    ContentDigest digest;
    Status error;
    EXPECT_EQ(CContentHash::HashFile(IFileSystem::Default(), dir / "missing", true, buffer.data(),
                                     buffer.size(), &digest, &error),
              CContentHash::Outcome::kFailed);
    EXPECT_TRUE(error.IsNotFound());
    test::WriteFile(dir / "file", std::string(20000, 'x'));
    int asked = 0;
    EXPECT_EQ(CContentHash::HashFile(IFileSystem::Default(), dir / "file", false, buffer.data(),
                                     buffer.size(), &digest, &error, [&] { return ++asked == 3; }),
              CContentHash::Outcome::kStopped);
    EXPECT_EQ(asked, 3);
}

}  // namespace
}  // namespace kv
