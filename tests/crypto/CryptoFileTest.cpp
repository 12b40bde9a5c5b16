// EncryptFile and DecryptFile on real files: the format checked with
// libcrypto alone in both directions, edge sizes, skips, identifiers, wrong
// passwords, the temporary file on every failure, and what the new file
// keeps of the old one (owner, extended attributes) or refuses (other hard
// links).

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>

#include "crypto/CryptoContext.h"
#include "crypto/CryptoStreamHelper.h"
#include "crypto/RewriteBatch.h"
#include "support/FaultyFileSystem.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

namespace kv {
namespace {

using test::ReadFile;
using test::WriteFile;

std::string Md5Of(const std::string& bytes) {
    unsigned char digest[16];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<char*>(digest), 16);
}

// AES-128-CTR through libcrypto; its counter carries over all 16 bytes,
// which makes no difference below 2^32 blocks from a zero tail.
std::string OpenSslCtr(const std::string& key, const std::string& counter, const std::string& in) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::string out(in.size() + 16, '\0');
    int n = 0, tail = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr,
                       reinterpret_cast<const unsigned char*>(key.data()),
                       reinterpret_cast<const unsigned char*>(counter.data()));
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(in.data()),
                      static_cast<int>(in.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

std::string Magic() {
    return std::string(reinterpret_cast<const char*>(kCryptoMagic.data()), 16);
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class CryptoFile : public testing::Test {
  protected:
    int Encrypt(const std::string& path, const char* password = "secret",
                const char* identifier = "", int64_t* bytes = nullptr) {
        auto context = CCryptoContext::CreateForFiles(password, identifier);
        EXPECT_TRUE(context);
        int64_t local = 0;
        return CCryptoStreamHelper::EncryptFile(*context, env, path, bytes ? bytes : &local,
                                                &error);
    }
    int Decrypt(const std::string& path, const char* password = "secret",
                const char* identifier = "", int64_t* bytes = nullptr) {
        auto context = CCryptoContext::CreateForFiles(password, identifier);
        EXPECT_TRUE(context);
        int64_t local = 0;
        return CCryptoStreamHelper::DecryptFile(*context, env, path, bytes ? bytes : &local,
                                                &error);
    }

    test::TempDir dir;
    test::FaultyFileSystem fs;
    CryptoFileEnvironment env = [this] {
        CryptoFileEnvironment e;
        e.fileSystem = &fs;
        return e;
    }();
    std::string error;
};

TEST_F(CryptoFile, PayloadDecryptsWithLibcryptoAndTheHeaderChecksOut) {
    for (size_t size : {0u, 1u, 15u, 16u, 4095u, 4097u, 3u * 1024 * 1024 + 7}) {
        SCOPED_TRACE(size);
        const std::string path = dir / ("f" + std::to_string(size));
        test::WritePatternFile(path, static_cast<int64_t>(size), static_cast<uint32_t>(size));
        const std::string plain = ReadFile(path);
        ::chmod(path.c_str(), 0640);
        test::SetMtimeNs(path, 1'500'000'000'123'456'789);
        int64_t bytes = 0;
        ASSERT_EQ(Encrypt(path, "p\xC3\xA4ss", "Tax", &bytes), 0) << error;
        EXPECT_EQ(bytes, static_cast<int64_t>(size));

        const std::string file = ReadFile(path);
        ASSERT_EQ(file.size(), size + 80);
        EXPECT_EQ(file.substr(0, 16), Magic());
        EXPECT_EQ(file.substr(16, 16), std::string("Tax") + std::string(13, '\0'));
        const std::string counter = file.substr(32, 16);
        EXPECT_EQ(counter.substr(12), std::string(4, '\0'));
        const std::string key = Md5Of("p\xC3\xA4ss");
        // Check block and payload both start with key-stream block 0.
        const std::string check = OpenSslCtr(key, counter, file.substr(48, 16));
        EXPECT_EQ(file.substr(64, 16), Md5Of(check));
        EXPECT_TRUE(OpenSslCtr(key, counter, file.substr(80)) == plain);

        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        EXPECT_EQ(test::MtimeNs(path), 1'500'000'000'123'456'789);

        bytes = 0;
        ASSERT_EQ(Decrypt(path, "p\xC3\xA4ss", "Tax", &bytes), 0) << error;
        EXPECT_EQ(bytes, static_cast<int64_t>(size + 80));
        EXPECT_TRUE(ReadFile(path) == plain);
        EXPECT_EQ(test::MtimeNs(path), 1'500'000'000'123'456'789);
    }
    EXPECT_EQ(Entries(dir.path()).size(), 7u) << "no temporary file is left behind";
}

TEST_F(CryptoFile, DecryptsAFileBuiltWithLibcrypto) {
    const std::string key = Md5Of("correct horse");
    const std::string counter =
        std::string("\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB\xCC", 12) + std::string(4, '\0');
    const std::string check = "0123456789ABCDEF";
    std::string plain(100000, '\0');
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 7 + (i >> 9));
    // One CTR run over check block then payload would misplace the payload;
    // both start at key-stream block 0.
    const std::string file = Magic() + std::string("id") + std::string(14, '\0') + counter +
                             OpenSslCtr(key, counter, check) + Md5Of(check) +
                             OpenSslCtr(key, counter, plain);
    const std::string path = dir / "built.bin";
    WriteFile(path, file);
    ASSERT_EQ(Decrypt(path, "correct horse", "id"), 0) << error;
    EXPECT_TRUE(ReadFile(path) == plain);
}

TEST_F(CryptoFile, SkipsWhatIsAlreadyDoneAndWhatIsOutOfScope) {
    const std::string path = dir / "a.txt";
    WriteFile(path, "fifteen bytes!!");
    // Shorter than 16 bytes: never taken for an encrypted file.
    EXPECT_EQ(Decrypt(path), CCryptoStreamHelper::kSkipped);
    ASSERT_EQ(Encrypt(path, "pw", "0123456789abcdefOLD"), 0);
    const std::string encrypted = ReadFile(path);
    EXPECT_EQ(Encrypt(path, "pw"), CCryptoStreamHelper::kSkipped);
    EXPECT_EQ(Decrypt(path, "pw", "other"), CCryptoStreamHelper::kSkipped);
    EXPECT_EQ(ReadFile(path), encrypted);
    // The identifier counts only up to its 15th byte.
    ASSERT_EQ(Decrypt(path, "pw", "0123456789abcdeNEW"), 0) << error;
    EXPECT_EQ(ReadFile(path), "fifteen bytes!!");
}

TEST_F(CryptoFile, EncryptingTwiceGivesDifferentFiles) {
    WriteFile(dir / "a", "same contents");
    WriteFile(dir / "b", "same contents");
    ASSERT_EQ(Encrypt(dir / "a"), 0);
    ASSERT_EQ(Encrypt(dir / "b"), 0);
    EXPECT_NE(ReadFile(dir / "a").substr(32), ReadFile(dir / "b").substr(32));
}

TEST_F(CryptoFile, FailuresLeaveTheFileAsItWasAndNoTemporaryFile) {
    const std::string plain(10000, 'p');
    struct Case {
        const char* name;
        bool encrypted;  // the file is encrypted first, and the step decrypts
        std::function<void(const std::string&)> arrange;
        int code;
    };
    const Case cases[] = {
        {"wrong password", true, [](const std::string&) {}, CCryptoStreamHelper::kFailed},
        {"no temporary file", false,
         [&](const std::string& path) { fs.Fail(test::FsCall::kOpenWrite, dir.path(), EACCES); },
         CCryptoStreamHelper::kFailed},
        {"finished file cannot be named", false,
         [&](const std::string&) { fs.Fail(test::FsCall::kLink, dir.path(), ENOSPC); },
         CCryptoStreamHelper::kFailed},
        {"new contents not flushed to the device", false,
         [&](const std::string&) { fs.Fail(test::FsCall::kSync, dir.path(), EIO); },
         CCryptoStreamHelper::kFailed},
        {"replacement refused", false,
         [&](const std::string& path) {
             fs.Fail(test::FsCall::kExchange, path, EXDEV);
             fs.Fail(test::FsCall::kRename, path, EXDEV);
         },
         CCryptoStreamHelper::kCannotReplace},
        {"read-only file", true, [](const std::string& path) { ::chmod(path.c_str(), 0444); },
         CCryptoStreamHelper::kCannotReplace},
        {"unreadable file", false,
         [&](const std::string& path) { fs.Fail(test::FsCall::kOpenRead, path, EACCES); },
         CCryptoStreamHelper::kCannotOpen},
        {"stopped", false, [&](const std::string&) { env.stopRequested = [] { return true; }; },
         CCryptoStreamHelper::kStopped},
    };
    int i = 0;
    for (bool unnamed : {true, false})
        for (const Case& c : cases) {
            if (!unnamed && c.name == std::string_view("finished file cannot be named")) continue;
            SCOPED_TRACE(std::string(c.name) + (unnamed ? "" : ", named temporary file"));
            const std::string path = dir / ("file" + std::to_string(i++));
            WriteFile(path, plain);
            if (!unnamed) fs.Fail(test::FsCall::kCreateUnnamed, dir.path(), EOPNOTSUPP);
            if (c.encrypted) {
                ASSERT_EQ(Encrypt(path), 0);
            }
            const std::string before = ReadFile(path);
            c.arrange(path);
            error.clear();
            const int code = c.encrypted ? Decrypt(path, "not the password") : Encrypt(path);
            EXPECT_EQ(code, c.code);
            if (code != CCryptoStreamHelper::kStopped) {
                EXPECT_NE(error.find(dir.path()), std::string::npos) << error;
            }
            fs.Reset();
            env.stopRequested = nullptr;
            EXPECT_TRUE(ReadFile(path) == before);
            for (const std::string& name : Entries(dir.path()))
                EXPECT_EQ(name.rfind(".kestrovane-", 0), std::string::npos) << name;
        }
}

// A crash right after the replacement must find the new contents, never an
// empty or half-written file where the original was: the temporary file is
// flushed to the device before it gets a name and is swapped into the place of the
// original. Where the file system cannot make unnamed files it is a hidden
// file from the start, flushed the same way.
TEST_F(CryptoFile, NewContentsReachTheDeviceBeforeTheyReplaceTheOriginal) {
    const std::string path = dir / "f";
    test::WritePatternFile(path, 20u << 20, 3);
    const std::string temp = dir.path() + "/.kestrovane-";
    auto find = [](const std::vector<std::string>& log, const std::string& prefix) {
        return std::find_if(log.begin(), log.end(),
                            [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    };
    for (bool unnamed : {true, false}) {
        for (bool decrypt : {false, true}) {
            SCOPED_TRACE(std::string(decrypt ? "decrypt" : "encrypt") +
                         (unnamed ? "" : ", named temporary file"));
            fs.Reset();
            if (!unnamed) fs.Fail(test::FsCall::kCreateUnnamed, dir.path(), EOPNOTSUPP);
            const size_t start = fs.Log().size();
            ASSERT_EQ(decrypt ? Decrypt(path) : Encrypt(path), 0) << error;
            std::vector<std::string> log = fs.Log();
            log.erase(log.begin(), log.begin() + static_cast<long>(start));
            auto sync = find(log, "sync " + (unnamed ? dir.path() + "/(unnamed)" : temp));
            // The new file takes the original's place in one swap.
            auto rename = find(log, "exchange " + temp);
            ASSERT_NE(sync, log.end());
            ASSERT_NE(rename, log.end());
            EXPECT_TRUE(rename->ends_with(" " + path)) << *rename;
            EXPECT_LT(sync, rename);
            auto link = find(log, "link " + temp);
            EXPECT_EQ(link != log.end(), unnamed);
            if (unnamed) {
                EXPECT_LT(sync, link);
                EXPECT_LT(link, rename);
            }
        }
    }
}

// A run killed while it writes leaves the original as it was and, where
// unnamed files exist, no temporary file (after a killed DECRYPT that would
// be plain text lying beside the encrypted file).
TEST_F(CryptoFile, AKilledRunLeavesOnlyTheOriginal) {
    // The child must work in this test's folder, so it is forked, not started
    // anew (a new start would make a folder of its own and leave it behind).
    GTEST_FLAG_SET(death_test_style, "fast");
    for (bool decrypt : {false, true}) {
        SCOPED_TRACE(decrypt ? "decrypt" : "encrypt");
        const std::string path = dir / "f";
        const std::string reached = dir / "reached.marker";
        test::WritePatternFile(path, 8u << 20, 4);
        if (decrypt) {
            ASSERT_EQ(Encrypt(path), 0) << error;
        }
        const std::string before = ReadFile(path);
        // The marker shows that the child got to the kill in this folder.
        fs.OnWrites(dir.path(), 3, [&] {
            WriteFile(reached, "");
            std::raise(SIGKILL);
        });
        EXPECT_EXIT(decrypt ? Decrypt(path) : Encrypt(path), testing::KilledBySignal(SIGKILL), "");
        fs.Reset();
        EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"f", "reached.marker"}));
        EXPECT_TRUE(ReadFile(path) == before);
        std::filesystem::remove(path);
        std::filesystem::remove(reached);
    }
}

// Rewrites handed to a batch leave every original as it was until their own
// install: after the shared flush, after the installs of others, and when
// the batch is dropped (a run ending or killed before them), which leaves no
// new file behind. A flush of the file system that fails is followed by a
// flush of each file, so only the files whose own flush fails fail; a file
// installed after another is dropped when that one fails.
TEST_F(CryptoFile, ABatchKeepsEachOriginalUntilItsOwnInstall) {
    const std::string a = dir / "a", b = dir / "b";
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    // b's files come first, so the flush of the whole file system goes
    // through a file whose flush fails.
    const std::vector<std::string> paths = {b + "/1", a + "/2", a + "/3", b + "/4", a + "/5"};
    std::map<std::string, std::string> plain;
    for (size_t i = 0; i < paths.size(); ++i) {
        test::WritePatternFile(paths[i], 700 * (i + 1), static_cast<int>(i) + 20);
        plain[paths[i]] = ReadFile(paths[i]);
    }
    auto unchanged = [&](const std::string& path) { return ReadFile(path) == plain[path]; };
    CRewriteBatch batch(fs);
    env.batch = &batch;
    for (const std::string& path : paths) {
        env.batchAfter = path == a + "/5" ? 1 : CRewriteBatch::kNoTicket;  // 5 follows 2
        ASSERT_EQ(Encrypt(path), CCryptoStreamHelper::kBatched) << error;
    }
    env.batch = nullptr;
    fs.Fail(test::FsCall::kSync, b + "/", EIO);
    batch.Flush();
    for (const std::string& path : paths) EXPECT_TRUE(unchanged(path)) << path;
    EXPECT_EQ(Entries(a), (std::vector<std::string>{"2", "3", "5"}));

    // 2 is saved over by an editor while its new file waits: it is kept,
    // and 5, which comes after it, is dropped.
    WriteFile(dir / "saved", "newer");
    ASSERT_EQ(::rename((dir / "saved").c_str(), (a + "/2").c_str()), 0);
    std::string text;
    EXPECT_EQ(batch.Install(0, &text), -1);
    EXPECT_NE(text.find(std::strerror(EIO)), std::string::npos) << text;
    EXPECT_EQ(batch.Install(1, &text), -1);
    EXPECT_EQ(text, a + "/2 changed while it was being encrypted; it was kept");
    EXPECT_EQ(batch.Install(2, &text), 0) << text;
    EXPECT_EQ(batch.Install(4, &text), CRewriteBatch::kDropped);
    // 4 is never installed: the batch ends first.
    std::string folder;
    EXPECT_TRUE(batch.Finish(&folder).ok()) << folder;
    fs.Reset();

    EXPECT_EQ(ReadFile(a + "/2"), "newer");
    for (const std::string& path : {b + "/1", b + "/4", a + "/5"}) EXPECT_TRUE(unchanged(path));
    EXPECT_NE(ReadFile(a + "/3").substr(0, 16), plain[a + "/3"].substr(0, 16));
    ASSERT_EQ(Decrypt(a + "/3"), 0) << error;
    EXPECT_TRUE(unchanged(a + "/3"));
    EXPECT_EQ(Entries(a), (std::vector<std::string>{"2", "3", "5"}));
    EXPECT_EQ(Entries(b), (std::vector<std::string>{"1", "4"}));
}

// The extended attributes of a file, by name.
std::map<std::string, std::string> Attributes(const std::string& path) {
    std::map<std::string, std::string> out;
    const ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
    if (size <= 0) return out;
    std::string names(static_cast<size_t>(size), '\0');
    names.resize(static_cast<size_t>(
        std::max<ssize_t>(0, ::listxattr(path.c_str(), names.data(), names.size()))));
    for (size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
        const std::string name = names.c_str() + at;
        std::string value(static_cast<size_t>(::getxattr(path.c_str(), name.c_str(), nullptr, 0)),
                          '\0');
        value.resize(static_cast<size_t>(
            ::getxattr(path.c_str(), name.c_str(), value.data(), value.size())));
        out[name] = value;
    }
    return out;
}

// The new file takes the old one's place with everything but its contents
// kept: owner and group, extended attributes (ACLs, labels and "user."
// attributes alike) and permissions, whether it was written unnamed or
// under a hidden name.
TEST_F(CryptoFile, NewFileKeepsOwnerGroupAndExtendedAttributes) {
    const std::string path = dir / "f";
    WriteFile(path, "contents with attributes");
    const std::string binary("\0\x01\xff value", 9);
    if (::setxattr(path.c_str(), "user.kv.note", "a note", 6, 0) != 0 ||
        ::setxattr(path.c_str(), "user.kv.binary", binary.data(), binary.size(), 0) != 0 ||
        ::setxattr(path.c_str(), "user.kv.empty", "", 0, 0) != 0)
        GTEST_SKIP() << "the file system refuses user attributes: " << std::strerror(errno);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // Only the superuser can give a file to someone else.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(path.c_str(), 4321, 8765), 0);
    }
    struct stat original {};
    ASSERT_EQ(::stat(path.c_str(), &original), 0);
    ino_t previous = original.st_ino;
    const auto attributes = Attributes(path);
    ASSERT_EQ(attributes.size(), 3u);

    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporary file" : "named temporary file");
        if (!unnamed) fs.Fail(test::FsCall::kCreateUnnamed, dir.path(), EOPNOTSUPP);
        for (bool decrypting : {false, true}) {
            SCOPED_TRACE(decrypting ? "decrypted" : "encrypted");
            ASSERT_EQ(decrypting ? Decrypt(path) : Encrypt(path), 0) << error;
            struct stat now {};
            ASSERT_EQ(::stat(path.c_str(), &now), 0);
            EXPECT_NE(now.st_ino, previous) << "a new file took the place";
            previous = now.st_ino;
            EXPECT_EQ(now.st_uid, original.st_uid);
            EXPECT_EQ(now.st_gid, original.st_gid);
            EXPECT_EQ(now.st_mode, original.st_mode);
            EXPECT_EQ(Attributes(path), attributes);
        }
        fs.Reset();
    }
    EXPECT_EQ(ReadFile(path), "contents with attributes");
}

// What cannot be kept fails the item and leaves the file as it was: an
// attribute the new file refuses, a change of owner refused to the
// superuser, and a file with a second name, which would go on showing the
// old contents.
TEST_F(CryptoFile, WhatTheNewFileCannotKeepLeavesTheOriginal) {
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> arrange;  // false: not possible here
        const char* encryptError;
        const char* decryptError;
    };
    const Case cases[] = {
        {"attribute refused",
         [&](const std::string& path) {
             fs.Fail(test::FsCall::kSetAttribute, dir.path(), EPERM);
             return ::setxattr(path.c_str(), "user.kv.note", "a note", 6, 0) == 0;
         },
         "Cannot keep the extended attribute user.kv.note: ",
         "Cannot keep the extended attribute user.kv.note: "},
        {"owner refused to the superuser",
         [&](const std::string& path) {
             fs.Fail(test::FsCall::kSetOwner, dir.path(), EPERM);
             return ::geteuid() == 0 && ::chown(path.c_str(), 4321, 8765) == 0;
         },
         "", ""},
        {"other hard link",
         [&](const std::string& path) { return ::link(path.c_str(), (path + "-2").c_str()) == 0; },
         " has other hard links that would keep the plain text",
         " has other hard links that would keep the encrypted text"},
    };
    int i = 0;
    for (const Case& c : cases)
        for (bool decrypting : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (decrypting ? ", decrypting" : ", encrypting"));
            const std::string path = dir / ("f" + std::to_string(i++));
            WriteFile(path, "some contents");
            if (decrypting) {
                ASSERT_EQ(Encrypt(path), 0) << error;
            }
            const std::string before = ReadFile(path);
            if (!c.arrange(path)) {
                fs.Reset();
                continue;
            }
            error.clear();
            EXPECT_EQ(decrypting ? Decrypt(path) : Encrypt(path), CCryptoStreamHelper::kFailed);
            fs.Reset();
            const std::string expected = decrypting ? c.decryptError : c.encryptError;
            if (expected.rfind(" has", 0) == 0)
                EXPECT_EQ(error, path + expected);
            else
                EXPECT_EQ(error.rfind(expected, 0), 0u) << error;
            EXPECT_NE(error.find(dir.path()), std::string::npos) << error;
            EXPECT_TRUE(ReadFile(path) == before);
            for (const std::string& name : Entries(dir.path()))
                EXPECT_EQ(name.rfind(".kestrovane-", 0), std::string::npos) << name;
        }
}

TEST_F(CryptoFile, BufferSizeDoesNotChangeTheBytes) {
    auto context = CCryptoContext::CreateForFiles("pw", "");
    std::string results[3];
    const uint32_t sizes[] = {0, 4096, 1 << 20};
    for (int i = 0; i < 3; ++i) {
        const std::string path = dir / ("b" + std::to_string(i));
        test::WritePatternFile(path, 2'500'001, 5);
        env.bufferSize = sizes[i];
        int64_t bytes = 0;
        ASSERT_EQ(CCryptoStreamHelper::EncryptFile(*context, env, path, &bytes, &error), 0);
        results[i] = ReadFile(path);
    }
    EXPECT_TRUE(results[0] == results[1]);
    EXPECT_TRUE(results[1] == results[2]);
}

}  // namespace
}  // namespace kv
