// The authenticated format on real files: its layout checked with libcrypto
// alone, round trips of both formats at the chunk edges, the table of
// tampering (each refused with its text and the file left byte for byte),
// wrong password told apart from damage, one key derivation per run and
// per salt, and a check that reads without writing.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "crypto/CryptoContext.h"
#include "crypto/CryptoStreamHelper.h"
#include "crypto/SealedHeader.h"
#include "support/FaultyFileSystem.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

namespace kv {
namespace {

using test::ReadFile;
using test::WriteFile;

// Cheap enough for many runs; the files carry it, as they carry the real one.
constexpr ScryptParams kTestCost{4, 8, 1};
// One sealed chunk as stored: its data plus its tag. The test's arithmetic takes these as 65,536
// and 16 bytes, so kChunk is 65,552.
constexpr uint64_t kChunk = kSealedChunkSize + kSealedTagSize;

const uint8_t* Bytes(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

// AES-256-GCM opening through libcrypto, apart from the program's code.
bool OpenSslGcmOpen(const Key256& key, const uint8_t nonce[12], const std::string& aad,
                    const std::string& sealed, std::string* plain) {
    // A sealed piece shorter than 16 bytes cannot hold a GCM tag, so it is refused before
    // libcrypto is touched.
    if (sealed.size() < 16) return false;
    // The last 16 bytes are the tag and everything before them is ciphertext. For example, a
    // 65,552-byte chunk splits into 65,536 bytes of data and its tag.
    const size_t size = sealed.size() - 16;
    plain->assign(size, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    // The header goes in as additional data through the null output pointer. The tag must be set
    // before Final, and Final is the only step that fails on a mismatch. The && chain stops at the
    // first failing call, and the context is freed on every path after it. When false is returned,
    // plain may still hold unauthenticated bytes.
    bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
              EVP_DecryptUpdate(ctx, nullptr, &n, Bytes(aad), static_cast<int>(aad.size())) == 1 &&
              EVP_DecryptUpdate(ctx, reinterpret_cast<uint8_t*>(plain->data()), &n, Bytes(sealed),
                                static_cast<int>(size)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16,
                                  const_cast<uint8_t*>(Bytes(sealed) + size)) == 1 &&
              EVP_DecryptFinal_ex(ctx, nullptr, &n) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

// Names come back sorted so that whole lists compare equal whatever order the directory yields.
// Any leftover temporary file shows up as an extra name.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class SealedFile : public testing::Test {
  protected:
    // Every writer seals with kTestCost, so the salt and cost it stores in each file are what a
    // reader must rerun.
    std::unique_ptr<CCryptoContext> Writer(const char* password = "secret", bool sealed = true,
                                           const char* identifier = "") {
        auto context = CCryptoContext::CreateForFiles(password, identifier);
        EXPECT_TRUE(context);
        context->SetWriteFormat(sealed, kTestCost);
        return context;
    }
    // Encrypts with context, renewing its per-file values first as a job does.
    int Encrypt(CCryptoContext& context, const std::string& path, int64_t* bytes = nullptr) {
        // Renewing before each file gives every file of the run its own nonce. The derivation test
        // checks this at bytes 56 to 72, while the salt stays shared.
        EXPECT_TRUE(context.RenewFileKeys());
        int64_t local = 0;
        return CCryptoStreamHelper::EncryptFile(context, env, path, bytes ? bytes : &local, &error);
    }
    int Decrypt(CCryptoContext& context, const std::string& path, int64_t* bytes = nullptr) {
        int64_t local = 0;
        return CCryptoStreamHelper::DecryptFile(context, env, path, bytes ? bytes : &local, &error);
    }
    // A fresh context on each call means no derived key carries over between calls. A reader made
    // here always passes an empty identifier.
    int Decrypt(const std::string& path, const char* password = "secret", bool checkOnly = false) {
        auto context = CCryptoContext::CreateForFiles(password, "");
        context->SetCheckOnly(checkOnly);
        return Decrypt(*context, path);
    }

    test::TempDir dir;
    test::FaultyFileSystem fs;
    CryptoFileEnvironment env = [this] {
        CryptoFileEnvironment e;
        e.fileSystem = &fs;
        e.bufferSize = 4096;  // many reads per chunk: chunks must not follow the copy's pieces
        return e;
    }();
    std::string error;
};

// The nanosecond mtime set below must survive both encryption and decryption unchanged.
TEST_F(SealedFile, LayoutOpensWithLibcryptoAndBothFormatsRoundTripAtTheChunkEdges) {
    for (bool sealed : {true, false})
        for (size_t size : {0u, 1u, 65535u, 65536u, 65537u, 200000u}) {
            SCOPED_TRACE(std::string(sealed ? "format 2, " : "format 1, ") + std::to_string(size));
            const std::string path = dir / ("f" + std::to_string(size) + (sealed ? "s" : "o"));
            test::WritePatternFile(path, static_cast<int64_t>(size), static_cast<uint32_t>(size));
            const std::string plain = ReadFile(path);
            test::SetMtimeNs(path, 1'500'000'000'123'456'789);
            // Chunks sealed and opened in the copy's buffer, or staged
            // across the copy's pieces: the bytes are the same.
            env.bufferSize = size % 2 == 0 ? 200000 : 4096;
            // The password is non-ASCII UTF-8 and the identifier is stored in the header. The
            // reader below has to reproduce both.
            auto writer = Writer("p\xC3\xA4ss", sealed, "Tax");
            int64_t bytes = 0;
            ASSERT_EQ(Encrypt(*writer, path, &bytes), 0) << error;
            EXPECT_EQ(bytes, static_cast<int64_t>(size));
            const std::string file = ReadFile(path);
            EXPECT_EQ(test::MtimeNs(path), 1'500'000'000'123'456'789);

            if (sealed) {
                ASSERT_EQ(file.size(), CSealedHeader::SealedSize(size));
                // An empty file still gets one chunk, holding only a tag. For example, 65,537
                // bytes give 2 chunks and a file of 88 + 65,537 + 32 = 65,657 bytes.
                const uint64_t chunks = size == 0 ? 1 : (size + 65535) / 65536;
                EXPECT_EQ(file.size(), 88 + size + 16 * chunks);
                EXPECT_EQ(file.substr(0, 16),
                          std::string(reinterpret_cast<const char*>(kSealedMagic.data()), 16));
                // The identifier is padded with zero bytes to its 16-byte field at offset 16.
                EXPECT_EQ(file.substr(16, 16), std::string("Tax") + std::string(13, '\0'));
                // These are the eight bytes at offsets 32 to 39 whose single fields the tampering
                // table flips one by one.
                EXPECT_EQ(file.substr(32, 8), std::string("\x01\x04\x08\x01\x01\x10\x00\x00", 8));
                EXPECT_EQ(file.substr(56, 16),
                          std::string(writer->Nonce().begin(), writer->Nonce().end()));
                // Keys as a reader with only the password would make them.
                Salt128 salt;
                // The salt sits at bytes 40 to 56. A reader takes it from the file rather than
                // from the run.
                std::copy_n(file.begin() + 40, 16, salt.begin());
                Key256 runKey, contentKey;
                ASSERT_TRUE(DeriveScryptKey("p\xC3\xA4ss", salt, kTestCost, &runKey));
                uint8_t derived[48];
                // The run key and the file's nonce at 56 to 72 yield 48 bytes. The first 32 are
                // the content key, and the last 16 must match the key check stored at 72. This is
                // why a changed salt, nonce or cost reads as a wrong password.
                ASSERT_TRUE(HkdfSha256(runKey.data(), 32, Bytes(file) + 56, 16,
                                       "Kestrovane v2 file", derived, 48));
                std::copy_n(derived, 32, contentKey.begin());
                EXPECT_EQ(file.substr(72, 16), std::string(derived + 32, derived + 48));
                std::string opened, piece;
                for (uint64_t i = 0; i < chunks; ++i) {
                    uint8_t nonce[12] = {};
                    for (int b = 0; b < 8; ++b)
                        nonce[3 + b] = static_cast<uint8_t>(i >> (56 - 8 * b));
                    // Only the last chunk carries the final flag in byte 11. A file cut at a chunk
                    // boundary, or one with a chunk appended after the flagged one, cannot
                    // authenticate.
                    nonce[11] = i + 1 == chunks ? 1 : 0;
                    // Every chunk authenticates the whole 88-byte header as additional data, so
                    // any header change breaks every chunk.
                    ASSERT_TRUE(OpenSslGcmOpen(contentKey, nonce, file.substr(0, 88),
                                               file.substr(88 + i * kChunk, kChunk), &piece))
                        << "chunk " << i;
                    opened += piece;
                }
                EXPECT_TRUE(opened == plain);
            } else {
                // Format 1 adds a fixed 80 bytes, whatever the size.
                EXPECT_EQ(file.size(), size + 80);
            }

            bytes = 0;
            auto reader = CCryptoContext::CreateForFiles("p\xC3\xA4ss", "Tax");
            ASSERT_EQ(Decrypt(*reader, path, &bytes), 0) << error;
            // A reader built with the password alone must reach the same keys from the header.
            EXPECT_EQ(bytes, static_cast<int64_t>(file.size()));
            EXPECT_TRUE(ReadFile(path) == plain);
            EXPECT_EQ(test::MtimeNs(path), 1'500'000'000'123'456'789);
        }
    // Twelve entries means two formats times six sizes, each named apart by its size and s/o
    // suffix, and nothing else.
    EXPECT_EQ(Entries(dir.path()).size(), 12u) << "no temporary file is left behind";
}

// Every change to an encrypted file is refused, the file stays byte for
// byte as it was, and nothing is left beside it. The key check depends on
// the salt, the nonce and the derivation's settings, so a change there
// cannot be told from a wrong password and is reported as one; everything
// else is reported as damage.
TEST_F(SealedFile, TamperingIsRefusedAndLeavesTheFileAsItWas) {
    // 200,000 bytes: three full chunks and a last one of 3,392 bytes.
    const std::string folder = dir / "t";
    test::WritePatternFile(folder + "/plain", 200000, 5);
    test::WritePatternFile(folder + "/other", 200000, 6);
    auto writer = Writer();
    ASSERT_EQ(Encrypt(*writer, folder + "/plain"), 0) << error;
    ASSERT_EQ(Encrypt(*writer, folder + "/other"), 0) << error;
    const std::string good = ReadFile(folder + "/plain");
    const std::string other = ReadFile(folder + "/other");
    // The file holds four chunks, three full and one short, so four tags of 16 bytes.
    ASSERT_EQ(good.size(), 88u + 200000 + 4 * 16);
    // The last chunk starts at 88 + 3 × 65,552 = 196,744.
    const uint64_t lastStart = 88 + 3 * kChunk;

    using Change = std::function<void(std::string&)>;
    auto flip = [](size_t at) { return Change([at](std::string& f) { f[at] ^= 0x01; }); };
    auto cut = [](size_t size) { return Change([size](std::string& f) { f.resize(size); }); };
    const std::string damaged = ": damaged or altered (authentication failed)";
    const std::string wrongPassword = "Wrong password";
    const std::string unknown = ": encrypted with settings this version does not know";
    // Each case pairs a change to a copy of the good file with the message suffix expected after
    // the path. An empty suffix expects a skip.
    struct Case {
        const char* name;
        Change change;
        std::string error;  // empty: skipped, not an encrypted file
    };
    // A flipped magic makes the file not count as encrypted. Another file's header still passes
    // the password check with its own key check, but its nonce gives a content key this file's
    // chunks never used. The same holds for a chunk from the other file: it shares the run key,
    // but its file nonce differs.
    const Case cases[] = {
        {"magic", flip(3), ""},
        {"identifier", flip(17), damaged},
        {"key derivation id", flip(32), unknown},
        {"scrypt log2 N", flip(33), wrongPassword},
        {"scrypt N beyond what a reader runs", [](std::string& f) { f[33] = 40; },
         ": its header asks for a key derivation dearer than allowed"},
        {"scrypt r", flip(34), wrongPassword},
        {"cipher id", flip(36), unknown},
        {"chunk size", flip(37), unknown},
        {"reserved", flip(39), unknown},
        {"salt", flip(45), wrongPassword},
        {"nonce", flip(60), wrongPassword},
        {"key check", flip(80), wrongPassword},
        {"first chunk's data", flip(88), damaged},
        {"a middle chunk's data", flip(88 + kChunk + 1000), damaged},
        {"a chunk's tag", flip(88 + 2 * kChunk - 3), damaged},
        {"the last chunk", flip(lastStart + 10), damaged},
        {"the last tag", flip(good.size() - 1), damaged},
        {"cut after the header", cut(88), ": too short for an encrypted file"},
        {"cut at the first chunk boundary", cut(88 + kChunk), damaged},
        {"cut at the second chunk boundary", cut(88 + 2 * kChunk), damaged},
        {"cut at the last chunk's start", cut(lastStart), damaged},
        {"cut inside a middle tag", cut(88 + kChunk - 5), damaged},
        {"cut inside the last tag", cut(good.size() - 5), damaged},
        {"a byte appended", [](std::string& f) { f += 'x'; }, damaged},
        {"a whole chunk appended", [&](std::string& f) { f += good.substr(88 + kChunk, kChunk); },
         damaged},
        {"two chunks swapped",
         [](std::string& f) {
             // The first chunk is kept aside because the next replace overwrites it.
             const std::string first = f.substr(88, kChunk);
             f.replace(88, kChunk, f.substr(88 + kChunk, kChunk));
             f.replace(88 + kChunk, kChunk, first);
         },
         damaged},
        {"a chunk from another file of the same run",
         [&](std::string& f) { f.replace(88 + kChunk, kChunk, other.substr(88 + kChunk, kChunk)); },
         damaged},
        {"the other file's header", [&](std::string& f) { f.replace(0, 88, other.substr(0, 88)); },
         damaged},
    };
    const std::string path = folder + "/plain";
    // Every case starts again from the untouched bytes, so changes never build on one another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = good;
        c.change(file);
        ASSERT_NE(file, good);
        WriteFile(path, file);
        // Decrypting and only checking must refuse the same way, with the same code and text.
        for (bool checkOnly : {false, true}) {
            error.clear();
            const int code = Decrypt(path, "secret", checkOnly);
            if (c.error.empty()) {
                EXPECT_EQ(code, CCryptoStreamHelper::kSkipped);
            } else {
                EXPECT_EQ(code, CCryptoStreamHelper::kFailed);
                if (c.error == wrongPassword)
                    EXPECT_EQ(error, "Wrong password " + path);
                else
                    EXPECT_EQ(error.rfind(path + c.error, 0), 0u) << error;
            }
            EXPECT_TRUE(ReadFile(path) == file);
            EXPECT_EQ(Entries(folder), (std::vector<std::string>{"other", "plain"}));
        }
    }
    // Untouched, the same file opens.
    WriteFile(path, good);
    // Opening the intact file shows that each refusal above came from its change and not from the
    // setup.
    EXPECT_EQ(Decrypt(path, "secret", true), 0) << error;
    EXPECT_EQ(Decrypt(path), 0) << error;
}

TEST_F(SealedFile, AWrongPasswordIsToldApartFromDamage) {
    const std::string path = dir / "f";
    test::WritePatternFile(path, 70000, 3);
    auto writer = Writer("right");
    ASSERT_EQ(Encrypt(*writer, path), 0);
    const std::string encrypted = ReadFile(path);
    // A wrong password fails with its own text and leaves the encrypted bytes untouched.
    EXPECT_EQ(Decrypt(path, "wrong"), CCryptoStreamHelper::kFailed);
    EXPECT_EQ(error, "Wrong password " + path);
    EXPECT_EQ(ReadFile(path), encrypted);
    std::string damaged = encrypted;
    // Byte 100 lies twelve bytes into the first chunk's data. With the right password, flipping it
    // counts as damage.
    damaged[100] ^= 0x40;
    WriteFile(path, damaged);
    EXPECT_EQ(Decrypt(path, "right"), CCryptoStreamHelper::kFailed);
    EXPECT_EQ(error, path + ": damaged or altered (authentication failed)");
}

// scrypt runs once for everything a run writes, and once per distinct salt
// when reading: files of two runs cost two derivations, however many.
TEST_F(SealedFile, OneDerivationPerRunAndPerSalt) {
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i) {
        paths.push_back(dir / ("f" + std::to_string(i)));
        WriteFile(paths.back(), "file " + std::to_string(i));
    }
    // The scrypt counter is global, so only its growth during this test is compared.
    const uint64_t before = ScryptRunCount();
    auto first = Writer();
    auto second = Writer();
    // Files 0 to 3 come from the first run and files 4 and 5 from the second.
    for (int i = 0; i < 6; ++i) ASSERT_EQ(Encrypt(i < 4 ? *first : *second, paths[i]), 0) << error;
    EXPECT_EQ(first->Derivations(), 1u);
    EXPECT_EQ(second->Derivations(), 1u);
    // Files of one run share a salt, files of different runs do not, and every file has its own
    // nonce.
    EXPECT_EQ(ReadFile(paths[0]).substr(40, 16), ReadFile(paths[3]).substr(40, 16));
    EXPECT_NE(ReadFile(paths[0]).substr(40, 16), ReadFile(paths[5]).substr(40, 16));
    EXPECT_NE(ReadFile(paths[0]).substr(56, 16), ReadFile(paths[1]).substr(56, 16));

    auto reader = CCryptoContext::CreateForFiles("secret", "");
    for (int i = 0; i < 6; ++i) ASSERT_EQ(Decrypt(*reader, paths[i]), 0) << error;
    // Six files carrying two salts cost this reader two derivations.
    EXPECT_EQ(reader->Derivations(), 2u);
    // Each of the two writers derived once and the reader twice, so four in all.
    EXPECT_EQ(ScryptRunCount() - before, 4u);
    EXPECT_EQ(ReadFile(paths[5]), "file 5");
}

// A check reads and authenticates and writes nothing: the file keeps its
// inode, bytes and times, and no temporary file ever appears.
TEST_F(SealedFile, ACheckWritesNothing) {
    const std::string folder = dir / "c";
    test::WritePatternFile(folder + "/good", 150000, 1);
    test::WritePatternFile(folder + "/bad", 150000, 2);
    test::WriteFile(folder + "/old", "older format");
    auto writer = Writer();
    ASSERT_EQ(Encrypt(*writer, folder + "/good"), 0);
    ASSERT_EQ(Encrypt(*writer, folder + "/bad"), 0);
    auto older = Writer("secret", false);
    // The old file is written in format 1, so the check covers that format too.
    ASSERT_EQ(Encrypt(*older, folder + "/old"), 0);
    std::string bad = ReadFile(folder + "/bad");
    // This flips a byte inside the second chunk's data, at 88 + 65,552 + 7.
    bad[88 + kChunk + 7] ^= 0x10;
    WriteFile(folder + "/bad", bad);
    // A read-only file can be checked too: nothing is replaced.
    ::chmod((folder + "/good").c_str(), 0400);
    std::map<std::string, std::pair<std::string, struct stat>> before;
    for (const std::string& name : Entries(folder)) {
        test::SetMtimeNs(folder + "/" + name, 1'400'000'000'000'000'001);
        struct stat st {};
        ASSERT_EQ(::stat((folder + "/" + name).c_str(), &st), 0);
        before[name] = {ReadFile(folder + "/" + name), st};
    }

    // From here on, a write into the folder is reported as a test failure.
    fs.OnWrites(folder, 1, [] { ADD_FAILURE() << "a check wrote into the folder"; });
    int64_t bytes = 0;
    auto checker = CCryptoContext::CreateForFiles("secret", "");
    checker->SetCheckOnly(true);
    EXPECT_EQ(Decrypt(*checker, folder + "/good", &bytes), 0) << error;
    // A check counts the bytes it read, so the count equals the encrypted file's size.
    EXPECT_EQ(bytes, static_cast<int64_t>(before["good"].first.size()));
    EXPECT_EQ(Decrypt(*checker, folder + "/old"), 0) << error;
    EXPECT_EQ(Decrypt(*checker, folder + "/bad"), CCryptoStreamHelper::kFailed);
    EXPECT_EQ(error, folder + "/bad: damaged or altered (authentication failed)");
    auto wrong = CCryptoContext::CreateForFiles("wrong", "");
    wrong->SetCheckOnly(true);
    // A wrong password is told apart for format 1 files as well.
    EXPECT_EQ(Decrypt(*wrong, folder + "/old"), CCryptoStreamHelper::kFailed);
    EXPECT_EQ(error, "Wrong password " + folder + "/old");

    EXPECT_EQ(Entries(folder), (std::vector<std::string>{"bad", "good", "old"}));
    for (const auto& [name, was] : before) {
        SCOPED_TRACE(name);
        struct stat st {};
        ASSERT_EQ(::stat((folder + "/" + name).c_str(), &st), 0);
        EXPECT_TRUE(ReadFile(folder + "/" + name) == was.first);
        // The same inode shows the file was not replaced by a renamed copy.
        EXPECT_EQ(st.st_ino, was.second.st_ino);
        EXPECT_EQ(st.st_mode, was.second.st_mode);
        EXPECT_EQ(test::MtimeNs(folder + "/" + name), 1'400'000'000'000'000'001);
        // An unchanged change time rules out any metadata write as well, such as a chmod.
        EXPECT_EQ(st.st_ctim.tv_sec, was.second.st_ctim.tv_sec) << "not even the change time";
        EXPECT_EQ(st.st_ctim.tv_nsec, was.second.st_ctim.tv_nsec);
    }
}

}  // namespace
}  // namespace kv
