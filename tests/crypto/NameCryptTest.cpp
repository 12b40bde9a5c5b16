// Encrypted names checked against AES-128-CTR and MD5 computed through
// libcrypto's EVP interface; the item transforms; header files on real
// folders (written once, overwritten for another password or identifier,
// found through "[X]" folders and "[ID-" markers, cached); and the display
// of plain names with its password checks.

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
#include "crypto/NameCrypt.h"
#include "crypto/PasswordLookup.h"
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

}  // namespace
}  // namespace kv
