// Encrypted names checked against AES-128-CTR and MD5 computed through
// libcrypto's EVP interface; the item transforms; header files on real
// folders (written once, overwritten for another password or identifier,
// found through "[X]" folders and "[ID-" markers, cached); and the display
// of plain names with its password checks. Then the authenticated format:
// its folder header, AES-256-SIV names checked against EVP, tampering, the
// header inside an encrypted folder, the display path and the name check.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "crypto/Base64.h"
#include "crypto/CryptoContext.h"
#include "crypto/CryptoStreamHelper.h"
#include "crypto/KeyDerivation.h"
#include "crypto/NameCrypt.h"
#include "crypto/NameHeader2.h"
#include "crypto/PasswordLookup.h"
#include "crypto/SivNameCipher.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

namespace kv {
namespace {

using namespace std::string_literals;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// MD5 and AES-128-CTR through EVP, independent of the program's engine.
std::string EvpMd5(std::string_view text) {
    unsigned char digest[16];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr), 1);
    return std::string(reinterpret_cast<char*>(digest), length);
}

std::string EvpCtr(std::string_view key, const AesBlock& counter, std::string_view data) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    EXPECT_EQ(
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ctr(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.data()), counter.data()),
        1);
    std::string out(data.size(), '\0');
    int length = 0;
    EXPECT_EQ(EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                                reinterpret_cast<const unsigned char*>(data.data()),
                                static_cast<int>(data.size())),
              1);
    return out;
}

// The encrypted name of plain as the format defines it, computed with EVP.
std::string ExpectedName(std::string_view password, std::string_view plain) {
    std::string text = Base64Encode(EvpCtr(EvpMd5(password), kNameCounterBlock, plain));
    for (char& c : text) {
        if (c == '/') c = '-';
    }
    while (!text.empty() && text.back() == '=') text.pop_back();
    return "[X]" + text;
}

AesBlock KeyOf(std::string_view password) {
    const std::string digest = EvpMd5(password);
    AesBlock key;
    std::copy(digest.begin(), digest.end(), key.begin());
    return key;
}

std::unique_ptr<CCryptoContext> NameContext(std::string_view password,
                                            std::string_view identifier = {}) {
    auto context = CCryptoContext::CreateWithCounter(password, identifier, kNameCounterBlock);
    EXPECT_NE(context, nullptr);
    return context;
}

TEST(NameCrypt, EncryptedNamesMatchTheCipherComputedIndependently) {
    const char* plains[] = {
        "a",
        "ab",
        "abc",
        "report.final",
        "a name longer than one cipher block of sixteen bytes, and then some more",
        "Fotos \xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7",
        "\xff\xfe not UTF-8",
    };
    for (const char* password : {"secret", "p\xc3\xa4sswort"}) {
        for (const char* plain : plains) {
            SCOPED_TRACE(plain);
            const std::optional<std::string> name =
                EncryptName(KeyOf(password), kNameCounterBlock, plain);
            ASSERT_TRUE(name);
            EXPECT_EQ(*name, ExpectedName(password, plain));
            EXPECT_EQ(name->size(), 3 + (4 * std::string_view(plain).size() + 2) / 3);
            EXPECT_EQ(name->find_first_of("/="), std::string::npos);
            EXPECT_EQ(DecryptName(KeyOf(password), kNameCounterBlock, *name), plain)
                << "names come back byte for byte";
        }
    }
    // Nothing random: the same name twice; a common beginning stays common.
    auto first = NameContext("pw");
    auto second = NameContext("pw");
    EXPECT_EQ(EncryptName(*first, "holiday-2024"), EncryptName(*second, "holiday-2024"));
    EXPECT_EQ(EncryptName(*first, "holiday-2024")->substr(0, 11),
              EncryptName(*first, "holiday-2025")->substr(0, 11));
}

TEST(NameCrypt, TransformsRefuseWhatCannotBeAName) {
    const AesBlock key = KeyOf("pw");
    EXPECT_EQ(EncryptName(key, kNameCounterBlock, ""), std::nullopt);
    EXPECT_EQ(EncryptName(key, kNameCounterBlock, "[X]abc"), std::nullopt);
    const char* undecryptable[] = {"plain", "[X]", "[X]==", "[X]!!"};
    for (const char* name : undecryptable) {
        SCOPED_TRACE(name);
        EXPECT_EQ(DecryptName(key, kNameCounterBlock, name), std::nullopt);
    }
    // A decryption that gives a path separator, nothing, or a dot name (what a
    // wrong key may produce) is refused; the text is cut at a zero byte.
    for (const std::string& plain : {"a/b"s, "\0abc"s, "."s, ".."s}) {
        SCOPED_TRACE(plain);
        const std::string name = ExpectedName("pw", plain);
        EXPECT_EQ(DecryptName(key, kNameCounterBlock, name), std::nullopt);
    }
    EXPECT_EQ(DecryptName(key, kNameCounterBlock, ExpectedName("pw", "abc\0def"s)), "abc");
}

TEST(NameCrypt, ItemNamesKeepExtensionsAndSkipWhatIsDone) {
    auto context = NameContext("pw");
    const std::string report = ExpectedName("pw", "report.final");
    struct Case {
        std::string name;
        bool folder;
        int code;
        std::string encrypted;  // for kNameDone
    };
    const Case cases[] = {
        {"report.final.pdf", false, kNameDone, report + ".pdf"},
        {"report.final", true, kNameDone, report},  // a folder's dots are part of its name
        {"README", false, kNameDone, ExpectedName("pw", "README")},
        {".profile", false, kNameDone, ExpectedName("pw", ".profile")},
        {".tar.gz", false, kNameDone, ExpectedName("pw", ".tar") + ".gz"},
        {"[X]abc.pdf", false, kNameSkipped, ""},
        {"[X]abc", true, kNameSkipped, ""},
        {"notes.meta", false, kNameSkipped, ""},  // header files keep their names
        {"notes.MeTa", false, kNameSkipped, ""},
        {".pdf", true, kNameDone, ExpectedName("pw", ".pdf")},
        // Without a real extension the whole name is encrypted, dots and all,
        // so that "a" and "a." stay apart and dot names come back.
        {"a.", false, kNameDone, ExpectedName("pw", "a.")},
        {"a..", false, kNameDone, ExpectedName("pw", "a..")},
        {"a.b.", false, kNameDone, ExpectedName("pw", "a.b.")},
        {"...", false, kNameDone, ExpectedName("pw", "...")},
        {"..d", false, kNameDone, ExpectedName("pw", "..d")},
        {"...d", false, kNameDone, ExpectedName("pw", "...d")},
        {"a..txt", false, kNameDone, ExpectedName("pw", "a.") + ".txt"},
        {"\xff.\xfe", false, kNameDone, ExpectedName("pw", "\xff") + ".\xfe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string encrypted;
        ASSERT_EQ(EncryptItemName(*context, c.name, c.folder, &encrypted), c.code);
        if (c.code != kNameDone) continue;
        EXPECT_EQ(encrypted, c.encrypted);
        std::string decrypted;
        ASSERT_EQ(DecryptItemName(*context, encrypted, c.folder, &decrypted), kNameDone);
        EXPECT_EQ(decrypted, c.name);
    }

    std::string unused;
    EXPECT_EQ(DecryptItemName(*context, "plain.txt", false, &unused), kNameSkipped);
    EXPECT_EQ(DecryptItemName(*context, "plain", true, &unused), kNameSkipped);
    EXPECT_EQ(DecryptItemName(*context, "[X].meta", false, &unused), kNameSkipped);
    EXPECT_EQ(DecryptItemName(*context, "[X].pdf", false, &unused), kNameFailed);
    EXPECT_EQ(DecryptItemName(*context, "[X]", true, &unused), kNameFailed);

    // Only what encrypts back to the very name is decrypted: a plain name
    // that merely begins with "[X]" (Base64 of odd length, or characters
    // outside it) and a text cut at a zero byte are refused, not renamed.
    const std::string cut = ExpectedName("pw", "abc\0def"s);
    for (const std::string& foreign : {"[X]notes.txt"s, "[X]a b.txt"s, cut, cut + ".txt"}) {
        SCOPED_TRACE(foreign);
        EXPECT_EQ(DecryptItemName(*context, foreign, false, &unused), kNameFailed);
        EXPECT_EQ(DecryptItemName(*context, foreign, true, &unused), kNameFailed);
    }
    // A name produced elsewhere with the extension kept verbatim.
    std::string decrypted;
    ASSERT_EQ(DecryptItemName(*context, ExpectedName("pw", "a") + ".", false, &decrypted),
              kNameDone);
    EXPECT_EQ(decrypted, "a.");
}

class HeaderFiles : public testing::Test {
  protected:
    std::string HeaderBytes(const std::string& folder) { return ReadFile(folder + "/[X].meta"); }

    IFileSystem& fs = IFileSystem::Default();
    TempDir dir;
};

TEST_F(HeaderFiles, HeaderIsWrittenOnceKeptForAnotherPasswordAndReplacedForAnotherIdentifier) {
    const std::string folder = dir / "docs";
    test::MakeDirs(folder);
    auto context = NameContext("pw", "holiday");
    std::string headerPath;
    ASSERT_EQ(EnsureHeaderFile(fs, *context, folder, &headerPath), HeaderOutcome::kReady);
    EXPECT_EQ(headerPath, folder + "/[X].meta");

    // The layout, checked with EVP: magic, identifier, the name counter, the
    // check block under key-stream block 0 and its digest.
    const std::string header = HeaderBytes(folder);
    ASSERT_EQ(header.size(), 80u);
    EXPECT_EQ(header.substr(0, 16),
              "!QH:\x8b\x1c\x37\xf6\x8e\xe7\xbf\xfe"
              "AES1");
    EXPECT_EQ(header.substr(16, 16), "holiday"s + std::string(9, '\0'));
    EXPECT_EQ(header.substr(32, 16),
              std::string(kNameCounterBlock.begin(), kNameCounterBlock.end()));
    const std::string check(context->CheckBlock().begin(), context->CheckBlock().end());
    EXPECT_EQ(header.substr(48, 16), EvpCtr(EvpMd5("pw"), kNameCounterBlock, check));
    EXPECT_EQ(header.substr(64, 16), EvpMd5(check));

    // Another run (another check block) with the same password and
    // identifier keeps it, also for a folder below.
    auto again = NameContext("pw", "holiday");
    ASSERT_NE(again->CheckBlock(), context->CheckBlock());
    ASSERT_EQ(EnsureHeaderFile(fs, *again, folder, &headerPath), HeaderOutcome::kReady);
    EXPECT_EQ(HeaderBytes(folder), header);
    test::MakeDirs(folder + "/sub");
    ASSERT_EQ(EnsureHeaderFile(fs, *again, folder + "/sub", &headerPath), HeaderOutcome::kReady);
    EXPECT_EQ(headerPath, folder + "/[X].meta") << "the governing header";
    EXPECT_FALSE(test::Exists(folder + "/sub/[X].meta"));

    // Another password is refused, here and below: its header would leave
    // the names already under this one unverifiable and undecryptable.
    auto other = NameContext("other", "holiday");
    for (const std::string& where : {folder, folder + "/sub"}) {
        SCOPED_TRACE(where);
        EXPECT_EQ(EnsureHeaderFile(fs, *other, where, &headerPath), HeaderOutcome::kOtherPassword);
        EXPECT_EQ(headerPath, folder + "/[X].meta");
    }
    EXPECT_EQ(HeaderBytes(folder), header);
    EXPECT_FALSE(test::Exists(folder + "/sub/[X].meta"));

    // The same password with another identifier takes its place.
    auto work = NameContext("pw", "work");
    ASSERT_EQ(EnsureHeaderFile(fs, *work, folder, &headerPath), HeaderOutcome::kReady);
    const std::optional<CryptoMeta> meta = FindHeaderFile(fs, folder, nullptr);
    ASSERT_TRUE(meta);
    EXPECT_TRUE(CCryptoStreamHelper::VerifyPassword(work->Key(), meta->header.data()));
    EXPECT_EQ(meta->identifierText, "work");
    EXPECT_EQ(meta->path, folder + "/[X].meta");

    // A folder that cannot be written to gets none, and says so.
    const std::string missing = dir / "missing";
    EXPECT_EQ(EnsureHeaderFile(fs, *context, missing, &headerPath), HeaderOutcome::kWriteFailed);
    EXPECT_EQ(headerPath, missing + "/[X].meta");
}

TEST_F(HeaderFiles, HeadersAreFoundUpwardPastEncryptedFoldersAndThroughMarkers) {
    auto context = NameContext("pw", "a-fifteen-byte-id-and-more");
    const std::string root = dir / "root";
    const std::string encrypted = root + "/[X]abc";
    const std::string marked = root + "/photos [ID-first] [ID-keys]x]";
    test::MakeDirs(encrypted + "/inner");
    test::MakeDirs(marked + "/deeper");
    std::string headerPath;
    ASSERT_EQ(EnsureHeaderFile(fs, *context, root, &headerPath), HeaderOutcome::kReady);
    // A header file inside an "[X]" folder is never read.
    WriteFile(encrypted + "/[X].meta", ReadFile(root + "/[X].meta"));
    // The same password under another identifier gets a header of its own.
    auto marker = NameContext("pw", "marked");
    ASSERT_EQ(EnsureHeaderFile(fs, *marker, marked, &headerPath), HeaderOutcome::kReady);
    EXPECT_EQ(headerPath, marked + "/keys.meta");
    EXPECT_TRUE(test::Exists(marked + "/keys.meta")) << "the last marker names the file";
    EXPECT_FALSE(test::Exists(marked + "/[X].meta"));

    struct Case {
        std::string folder;
        std::string identifier;  // empty: no header
    };
    const Case cases[] = {
        {root, "a-fifteen-byte-"},
        {encrypted, "a-fifteen-byte-"},
        {encrypted + "/inner", "a-fifteen-byte-"},
        {marked + "/deeper", "marked"},
        {dir.path(), ""},
    };
    HeaderCache cache;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        for (HeaderCache* use : {static_cast<HeaderCache*>(nullptr), &cache}) {
            const std::optional<CryptoMeta> meta = FindHeaderFile(fs, c.folder, use);
            ASSERT_EQ(meta.has_value(), !c.identifier.empty());
            if (meta) {
                EXPECT_EQ(meta->identifierText, c.identifier);
            }
        }
    }
    EXPECT_TRUE(cache.contains(encrypted) && !cache.at(encrypted)) << "remembered as no header";

    // A header created later is seen without the cache, not through it.
    ASSERT_EQ(EnsureHeaderFile(fs, *marker, dir.path(), &headerPath), HeaderOutcome::kReady);
    EXPECT_TRUE(FindHeaderFile(fs, dir.path(), nullptr));
    EXPECT_FALSE(FindHeaderFile(fs, dir.path(), &cache));

    // A header file shorter than 80 bytes is no header.
    WriteFile(dir / "short/[X].meta", ReadFile(root + "/[X].meta").substr(0, 79));
    EXPECT_FALSE(ReadFolderHeader(fs, dir / "short"));
}

// Passwords from a script: known ones for Lookup, then answers to prompts.
class ScriptedPasswords final : public IPasswordLookup {
  public:
    bool Lookup(std::string_view identifier, std::string* password) override {
        lookups.emplace_back(identifier);
        auto it = known.find(std::string(identifier));
        if (it == known.end()) return false;
        *password = it->second;
        return true;
    }
    bool Prompt(std::string_view identifier, std::string* password) override {
        prompts.emplace_back(identifier);
        if (answers.empty()) return false;
        *password = answers.front();
        answers.pop_front();
        return true;
    }

    std::map<std::string, std::string> known;
    std::deque<std::string> answers;
    std::vector<std::string> lookups, prompts;
};

TEST_F(HeaderFiles, DisplayVerifiesThePasswordAndGivesUpAfterThreeWrongOnes) {
    const std::string folder = dir / "shown";
    test::MakeDirs(folder);
    auto context = NameContext("right", "set");
    std::string headerPath;
    ASSERT_EQ(EnsureHeaderFile(fs, *context, folder, &headerPath), HeaderOutcome::kReady);
    const std::string name = ExpectedName("right", "report.final") + ".pdf";

    struct Case {
        const char* what;
        std::map<std::string, std::string> known;
        std::deque<std::string> answers;
        std::optional<std::string> shown;
        size_t prompts;
    };
    const Case cases[] = {
        {"cached", {{"set", "right"}}, {}, "report.final.pdf", 0},
        {"asked", {}, {"right"}, "report.final.pdf", 1},
        {"right on the third try", {{"set", "wrong"}}, {"wrong2", "right"}, "report.final.pdf", 2},
        {"three wrong", {{"set", "wrong"}}, {"wrong2", "wrong3", "right"}, std::nullopt, 2},
        {"cancelled", {}, {}, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPasswords passwords;
        passwords.known = c.known;
        passwords.answers = c.answers;
        EXPECT_EQ(DecryptNameForDisplay(fs, folder, name, passwords, nullptr), c.shown);
        EXPECT_EQ(passwords.prompts.size(), c.prompts);
        for (const std::string& key : passwords.prompts) EXPECT_EQ(key, "set");
    }

    ScriptedPasswords passwords;
    passwords.known = {{"set", "right"}};
    EXPECT_EQ(DecryptNameForDisplay(fs, folder, "plain.pdf", passwords, nullptr), std::nullopt);
    EXPECT_TRUE(passwords.lookups.empty());
}

TEST_F(HeaderFiles, DisplayWithoutHeaderKeysThePasswordByTheName) {
    const std::string folder = dir / "bare";
    test::MakeDirs(folder);
    const std::string name = ExpectedName("pw", "caf\xc3\xa9 \xff") + ".txt";
    ScriptedPasswords passwords;
    passwords.known = {{name, "pw"}};
    HeaderCache cache;
    EXPECT_EQ(DecryptNameForDisplay(fs, folder, name, passwords, &cache),
              "caf\xc3\xa9 \xef\xbf\xbd.txt")
        << "invalid bytes are shown as U+FFFD";
    EXPECT_EQ(passwords.lookups, std::vector<std::string>{name});
}

// ---- The authenticated format ----

// Cheap enough for tests; the format stores whatever cost made the header.
constexpr ScryptParams kCheap{4, 8, 1};

Key256 JobKey(std::string_view password, const Salt128& salt) {
    Key256 key;
    EXPECT_TRUE(DeriveScryptKey(password, salt, kCheap, &key));
    return key;
}

NameHeader2 MakeHeader2(std::string_view password, const Salt128& salt = {1, 2, 3}) {
    std::optional<NameHeader2> header = NewNameHeader2(JobKey(password, salt), salt, kCheap, "set");
    EXPECT_TRUE(header);
    return header.value_or(NameHeader2{});
}

CSivNameCipher CipherOf(std::string_view password, const NameHeader2& header) {
    return *CSivNameCipher::FromJobKey(JobKey(password, header.salt), header.folderValue);
}

// The sealed name as the format defines it, computed with EVP directly:
// name key by HKDF, AES-256-SIV with the folder value as associated data.
std::string ExpectedSivName(std::string_view password, const NameHeader2& header,
                            std::string_view plain) {
    const Key256 jobKey = JobKey(password, header.salt);
    unsigned char nameKey[64];
    EXPECT_TRUE(HkdfSha256(jobKey.data(), jobKey.size(), nullptr, 0, "Kestrovane v2 names", nameKey,
                           sizeof nameKey));
    EVP_CIPHER* siv = EVP_CIPHER_fetch(nullptr, "AES-256-SIV", nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EXPECT_EQ(EVP_EncryptInit_ex2(ctx, siv, nameKey, nullptr, nullptr), 1);
    int length = 0;
    EXPECT_EQ(EVP_EncryptUpdate(ctx, nullptr, &length, header.folderValue.data(), 16), 1);
    std::string out(16 + plain.size(), '\0');
    unsigned char* bytes = reinterpret_cast<unsigned char*>(out.data());
    EXPECT_EQ(EVP_EncryptUpdate(ctx, bytes + 16, &length,
                                reinterpret_cast<const unsigned char*>(plain.data()),
                                static_cast<int>(plain.size())),
              1);
    EXPECT_EQ(EVP_EncryptFinal_ex(ctx, bytes + 16 + length, &length), 1);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, bytes), 1);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(siv);
    std::string text = Base64Encode(out);
    for (char& c : text) {
        if (c == '/') c = '-';
    }
    while (!text.empty() && text.back() == '=') text.pop_back();
    return "[X]" + text;
}

TEST(NameCrypt2, HeaderLayoutAndWhatAReaderRefuses) {
    const NameHeader2 header = MakeHeader2("pw");
    const NameHeader2Bytes bytes = SerializeNameHeader2(header);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.substr(0, 16),
              "!QH:\x8b\x1c\x37\xf6\x8e\xe7\xbf\xfe"
              "NAM2");
    EXPECT_EQ(text.substr(16, 16), "set"s + std::string(13, '\0'));
    EXPECT_EQ(text.substr(32, 8), "\x01\x04\x08\x01\x01\0\0\0"s);
    EXPECT_EQ(text.substr(40, 16), std::string(header.salt.begin(), header.salt.end()));
    EXPECT_EQ(text.substr(56, 16),
              std::string(header.folderValue.begin(), header.folderValue.end()));
    // The key check is HKDF of the job key with the folder value as salt.
    const Key256 jobKey = JobKey("pw", header.salt);
    unsigned char check[16];
    ASSERT_TRUE(HkdfSha256(jobKey.data(), 32, header.folderValue.data(), 16,
                           "Kestrovane v2 names check", check, 16));
    EXPECT_EQ(text.substr(72, 16), std::string(reinterpret_cast<char*>(check), 16));
    EXPECT_TRUE(NameKeyCheckMatches(jobKey, header));
    EXPECT_FALSE(NameKeyCheckMatches(JobKey("pW", header.salt), header));
    // An older reader takes the first 80 bytes for its own header: no
    // password verifies it, so it refuses the folder as another password's.
    EXPECT_FALSE(CCryptoStreamHelper::VerifyPassword(KeyOf("pw"), bytes.data()));

    const std::optional<NameHeader2> parsed = ParseNameHeader2(bytes.data(), bytes.size());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(SerializeNameHeader2(*parsed), bytes);

    struct Bad {
        const char* what;
        size_t offset;
        uint8_t value;
    };
    const Bad bad[] = {
        {"older magic", 15, '1'},
        {"unknown derivation", 32, 2},
        {"N of 2^0", 33, 0},
        {"N of 2^23", 33, 23},
        {"r of 0", 34, 0},
        {"p of 200", 35, 200},
        {"unknown name cipher", 36, 2},
        {"reserved byte", 38, 1},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        NameHeader2Bytes changed = bytes;
        changed[b.offset] = b.value;
        EXPECT_FALSE(ParseNameHeader2(changed.data(), changed.size()));
    }
    EXPECT_FALSE(ParseNameHeader2(bytes.data(), bytes.size() - 1)) << "cut short";
}

TEST(NameCrypt2, NamesAreSealedPerFolderAndComeBackByteForByte) {
    const NameHeader2 header = MakeHeader2("pw");
    const CSivNameCipher cipher = CipherOf("pw", header);
    // The odd names of the format-1 table: dots, no extension, UTF-8 and
    // bytes that are not, and names of many cipher blocks.
    const char* names[] = {"report.final.pdf",
                           "README",
                           ".profile",
                           ".tar.gz",
                           "a.",
                           "a..",
                           "...",
                           "..d",
                           "a..txt",
                           "\xff.\xfe",
                           "Fotos \xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7.jpg",
                           "a name longer than one cipher block of sixteen bytes, and then more"};
    for (const char* name : names) {
        for (const bool folder : {false, true}) {
            SCOPED_TRACE(std::string(name) + (folder ? " (folder)" : ""));
            std::string encrypted, back;
            ASSERT_EQ(EncryptItemName(cipher, name, folder, &encrypted), kNameDone);
            std::string_view base, extension;
            SplitPlainName(name, &base, &extension);
            EXPECT_EQ(encrypted, folder
                                     ? ExpectedSivName("pw", header, name)
                                     : ExpectedSivName("pw", header, base) +
                                           (extension.empty() ? "" : "." + std::string(extension)));
            EXPECT_EQ(encrypted.find_first_of("/="), std::string::npos);
            ASSERT_EQ(DecryptItemName(cipher, encrypted, folder, &back), kNameDone);
            EXPECT_EQ(back, name);
        }
    }
    // Deterministic per folder and password, so a job finds its names again;
    // names that share a beginning share nothing after "[X]".
    EXPECT_EQ(cipher.Seal("secret_1"), CipherOf("pw", header).Seal("secret_1"));
    const std::string one = *cipher.Seal("secret_1"), two = *cipher.Seal("secret_2");
    EXPECT_NE(one.substr(0, 5), two.substr(0, 5));
    // The same name in another folder (another folder value) differs, and
    // does not open there.
    const NameHeader2 other = MakeHeader2("pw");
    const CSivNameCipher otherCipher = CipherOf("pw", other);
    EXPECT_NE(otherCipher.Seal("secret_1"), one);
    std::string plain;
    EXPECT_EQ(otherCipher.Open(one, &plain), CSivNameCipher::Opened::kDamaged);
    EXPECT_EQ(CipherOf("other", header).Open(one, &plain), CSivNameCipher::Opened::kDamaged);

    std::string unused;
    EXPECT_EQ(EncryptItemName(cipher, "[X]abc", true, &unused), kNameSkipped);
    EXPECT_EQ(EncryptItemName(cipher, "notes.meta", false, &unused), kNameSkipped);
    EXPECT_EQ(DecryptItemName(cipher, "plain.txt", false, &unused), kNameSkipped);
    EXPECT_EQ(DecryptItemName(cipher, "[X].meta", false, &unused), kNameSkipped);
    EXPECT_EQ(DecryptItemName(cipher, "[X]", true, &unused), kNameFailed);
    EXPECT_EQ(DecryptItemName(cipher, "[X]!!", true, &unused), kNameFailed);
}

TEST(NameCrypt2, EveryAlteredOrCutNameFailsAuthentication) {
    const CSivNameCipher cipher = CipherOf("pw", MakeHeader2("pw"));
    const std::string name = *cipher.Seal("holiday photos");
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-";
    std::string plain;
    for (size_t i = 3; i < name.size(); ++i) {
        std::string changed = name;
        // The next character of the alphabet: always another 6-bit value.
        changed[i] = alphabet[(alphabet.find(name[i]) + 1) % alphabet.size()];
        SCOPED_TRACE(changed);
        std::string unused;
        EXPECT_EQ(DecryptItemName(cipher, changed + ".jpg", false, &unused), kNameDamaged);
    }
    // From two characters on the text decodes to bytes, and a cut is damage.
    for (size_t cut = 5; cut < name.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(cipher.Open(name.substr(0, cut), &plain), CSivNameCipher::Opened::kDamaged);
    }
    EXPECT_EQ(cipher.Open(name + "A", &plain), CSivNameCipher::Opened::kDamaged);
    // A dot added after the sealed part would make another plain name
    // ("holiday photos."), which encrypts to something else.
    std::string unused;
    EXPECT_EQ(DecryptItemName(cipher, name + ".", false, &unused), kNameDamaged);
    EXPECT_EQ(DecryptItemName(cipher, name + ".jpg", false, &unused), kNameDone);
    EXPECT_EQ(unused, "holiday photos.jpg");
    EXPECT_EQ(cipher.Open(name, &plain), CSivNameCipher::Opened::kPlain);
    EXPECT_EQ(plain, "holiday photos");
    EXPECT_EQ(DamagedNameText("/a/[X]b"), "/a/[X]b: damaged or altered (authentication failed)");
}

TEST_F(HeaderFiles, Format2HeadersLieAlsoInsideEncryptedFolders) {
    const NameHeader2 header = MakeHeader2("pw");
    const std::string plain = dir / "plain", encrypted = dir / "plain/[X]abc";
    test::MakeDirs(encrypted + "/inner");
    std::string headerPath;
    ASSERT_TRUE(WriteNameHeader2(fs, encrypted, header, &headerPath).ok());
    EXPECT_EQ(headerPath, encrypted + "/[X].meta");
    const std::string sealedHeader = ReadFile(headerPath);
    EXPECT_EQ(sealedHeader.size(), 88u);

    // Found from below, with its fields.
    const std::optional<CryptoMeta> found = FindHeaderFile(fs, encrypted + "/inner", nullptr);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->version, 2);
    EXPECT_EQ(found->path, headerPath);
    EXPECT_EQ(found->identifierText, "set");
    ASSERT_TRUE(found->v2);
    EXPECT_EQ(SerializeNameHeader2(*found->v2), SerializeNameHeader2(header));

    // An older header inside an encrypted folder is not one (the older
    // format never writes it there); a damaged format-2 header still counts
    // as a header, which verifies no password.
    auto context = NameContext("pw", "set");
    ASSERT_EQ(EnsureHeaderFile(fs, *context, plain, &headerPath), HeaderOutcome::kReady);
    const std::string older = ReadFile(plain + "/[X].meta");
    WriteFile(encrypted + "/[X].meta", older);
    EXPECT_EQ(FindHeaderFile(fs, encrypted, nullptr)->path, plain + "/[X].meta");
    WriteFile(encrypted + "/[X].meta", sealedHeader.substr(0, 20));
    const std::optional<CryptoMeta> damaged = ReadFolderHeader(fs, encrypted);
    ASSERT_TRUE(damaged);
    EXPECT_EQ(damaged->version, 2);
    EXPECT_FALSE(damaged->v2);
}

TEST_F(HeaderFiles, Format2DisplayAndCheckOfNames) {
    const std::string folder = dir / "shown", older = dir / "older";
    test::MakeDirs(folder);
    test::MakeDirs(older);
    const NameHeader2 header = MakeHeader2("right");
    std::string headerPath;
    ASSERT_TRUE(WriteNameHeader2(fs, folder, header, &headerPath).ok());
    const CSivNameCipher cipher = CipherOf("right", header);
    const std::string name = *cipher.Seal("report.final") + ".pdf";
    std::string damaged = name;
    damaged[5] = damaged[5] == 'A' ? 'B' : 'A';

    struct Case {
        const char* what;
        std::string name;
        std::map<std::string, std::string> known;
        std::deque<std::string> answers;
        std::optional<std::string> shown;
        size_t prompts;
    };
    const Case cases[] = {
        {"cached", name, {{"set", "right"}}, {}, "report.final.pdf", 0},
        {"right on the third try",
         name,
         {{"set", "wrong"}},
         {"wrong2", "right"},
         "report.final.pdf",
         2},
        {"three wrong", name, {{"set", "wrong"}}, {"wrong2", "wrong3", "right"}, std::nullopt, 2},
        {"altered on disk: shown as it is", damaged, {{"set", "right"}}, {}, std::nullopt, 0},
    };
    CDerivedKeyCache keys;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPasswords passwords;
        passwords.known = c.known;
        passwords.answers = c.answers;
        HeaderCache cache;
        EXPECT_EQ(DecryptNameForDisplay(fs, folder, c.name, passwords, &cache, &keys), c.shown);
        EXPECT_EQ(passwords.prompts.size(), c.prompts);
    }
    EXPECT_EQ(keys.Derivations(), 4u) << "right, wrong, wrong2, wrong3: once each";

    // The check of names for the content check: each outcome.
    auto context = NameContext("right", "set");
    ASSERT_EQ(EnsureHeaderFile(fs, *context, older, &headerPath), HeaderOutcome::kReady);
    const std::string bare = dir / "bare";
    test::MakeDirs(bare);
    struct CheckCase {
        std::string folder, name, password;
        NameCheck expected;
    };
    const CheckCase checks[] = {
        {folder, name, "right", NameCheck::kAuthentic},
        {folder, damaged, "right", NameCheck::kDamaged},
        {folder, name, "wrong", NameCheck::kWrongPassword},
        {older, ExpectedName("right", "a"), "right", NameCheck::kFormat1},
        {older, ExpectedName("right", "a"), "wrong", NameCheck::kWrongPassword},
        {bare, name, "right", NameCheck::kNoHeader},
    };
    for (const CheckCase& c : checks) {
        SCOPED_TRACE(c.folder + " " + c.name + " " + c.password);
        EXPECT_EQ(CheckEncryptedName(fs, c.folder, c.name, false, c.password, keys), c.expected);
    }
}

}  // namespace
}  // namespace kv
