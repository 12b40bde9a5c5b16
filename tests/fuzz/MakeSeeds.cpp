// Writes the seed corpus of the fuzz targets with the program's own writers:
// catalogues saved by the job manager's file, a work queue and its journal as
// a run writes them, protected passwords, encrypted files and names with
// their header file, and zip archives made by a COMPRESS job; plus the small
// real-world archives of the test data. Usage:
//   kv_fuzz_make_seeds CORPUS_DIR TESTDATA_DIR
// Not part of the tests: run it by hand when the file formats change.

#include <cstdio>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "../support/ExifJpeg.h"
#include "FuzzSupport.h"
#include "crypto/Base64.h"
#include "crypto/CryptoContext.h"
#include "crypto/CryptoStreamHelper.h"
#include "crypto/KeyDerivation.h"
#include "crypto/NameCrypt.h"
#include "crypto/NameHeader2.h"
#include "crypto/PasswordHandler.h"
#include "crypto/Protect.h"
#include "crypto/SealedHeader.h"
#include "crypto/SivNameCipher.h"
#include "exec/JobExecutor.h"
#include "jobs/Job.h"
#include "jobs/JobFile.h"
#include "jobs/JobJournal.h"
#include "jobs/JobQueueFile.h"
#include "platform/FileSystem.h"
#include "platform/MemorySettingsStore.h"
#include "platform/VolumeTable.h"

namespace {

namespace fs = std::filesystem;
using kv::fuzz::FuzzTempDir;
using kv::fuzz::ReadWholeFile;
using kv::fuzz::WriteWholeFile;

std::string g_corpus;

void Seed(const std::string& target, const std::string& name, std::string_view bytes) {
    const std::string folder = g_corpus + "/" + target;
    fs::create_directories(folder);
    WriteWholeFile(folder + "/" + name, bytes);
}

std::unique_ptr<kv::CJob> MakeJob(kv::JobOperation operation, std::string id) {
    auto job = std::make_unique<kv::CJob>();
    job->id = std::move(id);
    job->operation = operation;
    job->flags = kv::CJob::DefaultFlags(operation);
    job->state = kv::JobState::SCHEDULED;
    return job;
}

std::string Catalogue(const std::vector<std::unique_ptr<kv::CJob>>& jobs) {
    FuzzTempDir dir;
    const std::string path = dir / kv::CJobFile::kFileName;
    kv::CJobFile file(path);
    if (file.Save(jobs) != 0) kv::fuzz::Fail("catalogue not saved");
    return ReadWholeFile(path);
}

void CatalogueSeeds() {
    std::vector<std::unique_ptr<kv::CJob>> jobs;
    auto copy = MakeJob(kv::JobOperation::COPY, "3F2A9C01");
    copy->sources = {"/home/ann/Photos", "/home/ann/Notes & <drafts>.txt"};
    copy->target = "/media/usb/backup";
    copy->backup = "/media/spare";
    copy->filter = "*.jpg; *.png";
    copy->sync = true;
    copy->status.files = 12;
    copy->status.transferred_bytes = 123456789;
    copy->status.last_file = "/home/ann/Photos/a.jpg";
    copy->status.last_error = "Permission denied /home/ann/Photos/locked";
    jobs.push_back(std::move(copy));
    auto rename = MakeJob(kv::JobOperation::RENAME, "3F2A9C02");
    rename->sources = {"/home/ann/Pictures"};
    rename->name_template = "Holiday_<###:10>_<@1:Upper>";
    rename->extension_template = "<@.:Lower>";
    rename->reference = "<*>_<#>";
    rename->numbering_mode = 1;
    rename->state = kv::JobState::PAUSED;
    jobs.push_back(std::move(rename));
    auto encrypt = MakeJob(kv::JobOperation::ENCRYPT, "3F2A9C03");
    encrypt->sources = {"/home/ann/Private"};
    encrypt->identifier = "Private";
    encrypt->password = "correct horse";
    encrypt->state = kv::JobState::ERROR;
    jobs.push_back(std::move(encrypt));
    Seed("catalogue", "three_jobs.xml", Catalogue(jobs));
    Seed("xml_parser", "catalogue.xml", Catalogue(jobs));

    std::vector<std::unique_ptr<kv::CJob>> more;
    auto compress = MakeJob(kv::JobOperation::COMPRESS, "3F2A9C04");
    compress->sources = {"/srv/projects"};
    compress->from_level = 2;
    compress->archive_size = 100;
    compress->password = "p\xC3\xA4ss";
    more.push_back(std::move(compress));
    auto decompress = MakeJob(kv::JobOperation::DECOMPRESS, "3F2A9C05");
    decompress->sources = {"/home/ann/Downloads"};
    decompress->state = kv::JobState::FINISHED;
    more.push_back(std::move(decompress));
    Seed("catalogue", "archive_jobs.xml", Catalogue(more));
}

void QueueSeeds() {
    FuzzTempDir dir;
    kv::CJob job;
    job.id = "FUZZQ";
    job.operation = kv::JobOperation::COPY;
    job.sources = {"/home/ann/Photos"};
    job.target = "/media/usb";
    kv::FixedVolumeTable volumes({});
    kv::CExecutorEnvironment env;
    env.dataFolder = dir.path();
    env.volumes = &volumes;
    kv::CJobExecutor executor(env, &job, nullptr);

    kv::CFileItem folder;
    folder.id = 1;
    folder.source = "/home/ann/Photos";
    folder.target = "/media/usb/Photos";
    folder.operation = kv::JobOperation::COPY;
    folder.state = kv::QueueItemState::ITEM_PARTIAL;
    folder.total = 4096;
    kv::CJobQueue saved;
    saved.items.push_back(folder);
    saved.status.total = 3;
    saved.status.total_bytes = 4096;
    const std::string queuePath = executor.QueueFilePath();
    kv::CJobQueueFile file(kv::IFileSystem::Default(), queuePath);
    if (!file.Save(saved.status, saved.items, false)) kv::fuzz::Fail("queue not saved");
    const std::string queue = ReadWholeFile(queuePath);

    // Two steps as a run journals them: the folder's expansion, then its
    // first file done.
    kv::CJobJournal journal;
    if (!journal.Start(kv::IFileSystem::Default(), queuePath).ok()) kv::fuzz::Fail("no journal");
    std::list<kv::CFileItem>& items = saved.items;
    kv::CFileItem& parent = items.back();
    for (int i = 0; i < 2; ++i) {
        kv::CFileItem child;
        child.id = 2 + i;
        child.parent = 1;
        child.source = folder.source + (i == 0 ? "/a.jpg" : "/b c.jpg");
        child.target = folder.target + (i == 0 ? "/a.jpg" : "/b c.jpg");
        child.operation = kv::JobOperation::COPY;
        child.total = 2048;
        items.insert(std::prev(items.end()), child);
    }
    parent.files = 2;
    kv::JobCounters counters;
    journal.RecordStep(1, &parent, items.cbegin(), std::prev(items.cend()), nullptr, counters, {});
    counters.files = 1;
    counters.transferred_bytes = 2048;
    journal.RecordStep(2, nullptr, items.cbegin(), items.cbegin(), &parent, counters, {});
    journal.Close();
    std::string journalBytes = ReadWholeFile(kv::CJobJournal::PathFor(queuePath));
    // The journal's mapping is larger than its records; the zeros after them
    // end the replay anyway.
    journalBytes.erase(journalBytes.find_last_not_of('\0') + 1);

    Seed("work_queue", "queue_only.xml", queue);
    // The target writes the journal's header itself; byte 0 (even) passes
    // the records through as they are.
    Seed("work_queue", "queue_and_journal",
         queue + "\n--journal--\n" + std::string(1, '\0') + journalBytes.substr(48));
    Seed("xml_parser", "queue.xml", queue);
}

void PasswordSeeds() {
    for (std::string_view plain : {"secret", "", "p\xC3\xA4sswort with spaces"}) {
        Seed("unprotect", "job_" + std::to_string(plain.size()),
             *kv::Protect(plain, kv::kJobPasswordSecret));
        Seed("base64", "b64_" + std::to_string(plain.size()), kv::Base64Encode(plain));
    }
    Seed("unprotect", "saved_secret", *kv::Protect("secret", kv::kSavedPasswordSecret));
    Seed("base64", "padded", "aGVsbG8gd29ybGQ=\n");

    kv::CMemorySettingsStore settings;
    class NoDialog final : public kv::IPasswordDialog {
        bool Run(void*, kv::PasswordDialogFields*) override { return false; }
    } dialog;
    kv::CPasswordHandler handler(settings, dialog);
    handler.Remember("Private", "correct horse");
    handler.Remember("Tax", "p\xC3\xA4ss");
    handler.Remember("", "last");
    Seed("saved_passwords", "three",
         handler.Serialize(kv::kSavedPasswordCount, kv::kSavedPasswordSecret));
}

void CryptoSeeds() {
    FuzzTempDir dir;
    for (int withId = 0; withId < 2; ++withId) {
        const std::string path = dir / "plain.txt";
        WriteWholeFile(path,
                       "The quick brown fox jumps over the lazy dog, twice or more: "
                       "the quick brown fox jumps over the lazy dog.\n");
        auto context = kv::CCryptoContext::CreateForFiles("fuzz password", withId ? "fuzz-id" : "");
        kv::CryptoFileEnvironment env;
        int64_t bytes = 0;
        std::string error;
        if (kv::CCryptoStreamHelper::EncryptFile(*context, env, path, &bytes, &error) != 0)
            kv::fuzz::Fail("not encrypted", error);
        // Mode 0: the whole file; with an identifier, the run has one too.
        const char mode = withId ? 6 : 0;
        Seed("crypto_file", withId ? "encrypted_with_id" : "encrypted",
             std::string(1, mode) + ReadWholeFile(path));
    }
    // Mode 1: a counter block and a payload behind a header built by the target.
    Seed("crypto_file", "built_header",
         std::string(1, 1) + std::string("0123456789abcdef") + std::string(300, 'x'));

    // A folder's header file as EnsureHeaderFile writes it, and names
    // encrypted under it.
    auto context =
        kv::CCryptoContext::CreateWithCounter("fuzz password", "", kv::kNameCounterBlock);
    std::string headerPath;
    if (kv::EnsureHeaderFile(kv::IFileSystem::Default(), *context, dir.path(), &headerPath) !=
        kv::HeaderOutcome::kReady)
        kv::fuzz::Fail("no header file");
    std::string names;
    for (auto [plain, folder] :
         {std::pair{"report.final.pdf", false}, {".profile", false}, {"Photos 2024", true}}) {
        std::string encrypted;
        kv::EncryptItemName(*context, plain, folder, &encrypted);
        names += (names.empty() ? "" : "\n") + encrypted;
    }
    Seed("name_crypt", "header_and_names",
         std::string(1, 32) + ReadWholeFile(headerPath) + "|NAME|" + names);
    Seed("name_crypt", "built_header", std::string(1, 2 | 32) + "|NAME|" + names + "\nplain.txt");
}

void ArchiveSeeds(const std::string& testData) {
    for (const fs::directory_entry& entry : fs::directory_iterator(testData + "/archives")) {
        if (entry.file_size() >= 64 * 1024) continue;
        const std::string name = entry.path().filename().string();
        const std::string ext = entry.path().extension().string();
        if (ext == ".zip") Seed("decompress_zip", name, ReadWholeFile(entry.path().string()));
        if (ext == ".rar") Seed("decompress_rar", name, ReadWholeFile(entry.path().string()));
    }

    // Archives as COMPRESS writes them: plain, with AES (the default for a
    // password) and with the traditional cipher.
    for (int encrypted = 0; encrypted < 3; ++encrypted) {
        FuzzTempDir dir;
        const std::string top = dir / "S";
        fs::create_directories(top + "/A/sub");
        fs::create_directories(top + "/A/empty");
        WriteWholeFile(top + "/A/one.txt", "one\n");
        WriteWholeFile(top + "/A/sub/two \xC3\xA4.txt", std::string(200, 'z'));
        fs::create_directories(dir / "data");
        kv::CJob job;
        job.id = "SEEDZIP";
        job.operation = kv::JobOperation::COMPRESS;
        job.flags = kv::CJob::DefaultFlags(kv::JobOperation::COMPRESS);
        job.sources = {top};
        job.state = kv::JobState::SCHEDULED;
        if (encrypted) job.password = "password";
        job.SetFlag(kv::ZIP_TRADITIONAL_ENCRYPTION, encrypted == 1);
        kv::FixedVolumeTable volumes({});
        kv::CExecutorEnvironment env;
        env.dataFolder = dir / "data";
        env.volumes = &volumes;
        kv::CJobExecutor executor(env, &job, nullptr);
        if (executor.Run(0) != kv::ExecResult::kSuccess) kv::fuzz::Fail("COMPRESS failed");
        const char* names[] = {"compress.zip", "compress_encrypted.zip", "compress_aes.zip"};
        Seed("decompress_zip", names[encrypted], ReadWholeFile(top + "/A.zip"));
    }
}

uint32_t Le(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

// The AES entries of an archive (no comment, no zip64) in the input layout
// of fuzz_zip_aes: field length, field body, CRC, size, stored bytes.
std::vector<std::string> AesEntryInputs(const std::string& zip) {
    std::vector<std::string> inputs;
    const size_t end = zip.size() - 22;
    size_t at = Le(zip, end + 16, 4);
    for (uint32_t i = 0; i < Le(zip, end + 10, 2); ++i) {
        const size_t nameLength = Le(zip, at + 28, 2);
        const size_t extraLength = Le(zip, at + 30, 2);
        const std::string extra = zip.substr(at + 46 + nameLength, extraLength);
        const size_t local = Le(zip, at + 42, 4);
        const size_t data = local + 30 + Le(zip, local + 26, 2) + Le(zip, local + 28, 2);
        for (size_t e = 0; Le(zip, at + 10, 2) == 99 && e + 4 <= extra.size();) {
            const size_t length = Le(extra, e + 2, 2);
            if (Le(extra, e, 2) == 0x9901) {
                std::string input(1, static_cast<char>(length));
                input += extra.substr(e + 4, length);
                input += zip.substr(at + 16, 4);  // CRC
                input += zip.substr(at + 24, 4);  // uncompressed size
                input += zip.substr(data, Le(zip, at + 20, 4));
                inputs.push_back(input);
            }
            e += 4 + length;
        }
        at += 46 + nameLength + extraLength + Le(zip, at + 32, 2);
    }
    return inputs;
}

// Entries of fuzz_zip_aes: ours (password "pw": empty, text, noise), and
// the AES-128 entry and bsdtar's AE-1 and AE-2 entries of the test data
// (other passwords, so the fuzzer meets a wrong password there).
void ZipAesSeeds(const std::string& testData) {
    FuzzTempDir dir;
    const std::string top = dir / "S";
    fs::create_directories(top + "/A");
    WriteWholeFile(top + "/A/empty", "");
    WriteWholeFile(top + "/A/text.txt", "an entry that deflates, an entry that deflates\n");
    std::string noise;
    uint32_t x = 22;
    for (int i = 0; i < 3000; ++i) noise += static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    WriteWholeFile(top + "/A/noise.bin", noise);
    fs::create_directories(dir / "data");
    auto job = MakeJob(kv::JobOperation::COMPRESS, "SEEDAES");
    job->sources = {top};
    job->password = "pw";
    kv::FixedVolumeTable volumes({});
    kv::CExecutorEnvironment env;
    env.dataFolder = dir / "data";
    env.volumes = &volumes;
    kv::CJobExecutor executor(env, job.get(), nullptr);
    if (executor.Run(0) != kv::ExecResult::kSuccess) kv::fuzz::Fail("COMPRESS failed");
    int n = 0;
    for (const std::string& input : AesEntryInputs(ReadWholeFile(top + "/A.zip")))
        Seed("zip_aes", "ours_" + std::to_string(n++), input);
    const std::pair<const char*, const char*> others[] = {
        {"aes128_", "test_read_format_zip_winzip_aes128.zip"}, {"bsdtar_", "aes256_bsdtar.zip"}};
    for (const auto& [prefix, archive] : others) {
        n = 0;
        for (const std::string& input :
             AesEntryInputs(ReadWholeFile(testData + "/archives/" + archive)))
            Seed("zip_aes", prefix + std::to_string(n++), input);
    }
}

void TextSeeds() {
    Seed("xml_parser", "namespaces.xml",
         "<?xml version=\"1.0\"?>\r\n<!-- c -->\r\n<a:root xmlns:a=\"urn:x\" id='1' b=c>\r\n"
         "\t<a:item k=\"&lt;&amp;&gt;\">text &quot;&apos; &#65;</a:item>\r\n\t<empty/>\r\n"
         "\t<![CDATA[x]]>\r\n</a:root>\r\n");
    Seed("renaming_template", "serial_and_reference",
         "\x07Holiday_<###:10>_<@1:Upper>\n<@.:Lower>\n<*>_<#>\nIMG_0001.JPG\nphoto_12.png\n"
         "\xC3\xA9t\xC3\xA9_7.txt");
    Seed("renaming_template", "dates", "\x01<$date:%Y-%m-%d>_<$time>_<#>\n\n\nnotes.txt");
    Seed("renaming_template", "letters", "\x0F<@2>-<@1:Lowercase>\n<@.>\n<&><#>\nabc123.dat\nxyz");
    Seed("search_filter", "extensions", "*.jpg; *.png\nphoto.JPG");
    Seed("search_filter", "question", "a?c*;;  b* \nabcdef");
    Seed("search_filter", "utf8", "\xC3\xA4?*\n\xC3\xA4\xC3\xB6x");
}

}  // namespace

// JPEG heads for the date-taken reader: with an EXIF date, with two, with
// only the date last saved, without EXIF, and with a damaged block.
void PhotoSeeds() {
    using namespace kv::test;
    Seed("photo_date", "taken.jpg", JpegTakenAt("2019:07:14 09:30:05"));
    Seed("photo_date", "digitized.jpg",
         JpegWithExif({{kTagDateTimeDigitized, "2001:12:24 18:00:00"},
                       {kTagDateTimeOriginal, "2000:01:02 03:04:05"},
                       {kTagDateTime, "2022:05:06 07:08:09", false}}));
    Seed("photo_date", "no_exif.jpg", JpegWithoutExif());
    std::string damaged = JpegTakenAt("2019:07:14 09:30:05");
    damaged[2 + 18 + 4 + 6 + 4] = '\x7f';  // the first IFD's offset points far away
    Seed("photo_date", "damaged.jpg", damaged);
}

// Files in the authenticated format at the chunk edges, with the cheapest
// key derivation so that the target can open them quickly.
void SealedSeeds() {
    FuzzTempDir dir;
    auto context = kv::CCryptoContext::CreateForFiles("fuzz password", "");
    context->SetWriteFormat(true, kv::ScryptParams{1, 8, 1});
    for (size_t size : {0u, 1u, 65536u, 200000u}) {
        const std::string path = dir / "plain.bin";
        std::string plain(size, '\0');
        for (size_t i = 0; i < size; ++i) plain[i] = static_cast<char>(i * 31 + (i >> 11));
        WriteWholeFile(path, plain);
        kv::CryptoFileEnvironment env;
        int64_t bytes = 0;
        std::string error;
        if (!context->RenewFileKeys() ||
            kv::CCryptoStreamHelper::EncryptFile(*context, env, path, &bytes, &error) != 0)
            kv::fuzz::Fail("not encrypted", error);
        const std::string file = ReadWholeFile(path);
        Seed("sealed_file", "sealed_" + std::to_string(size), file);
        if (size == 200000) {
            // Damage in the third chunk, and a cut at a chunk boundary: the
            // first chunks open, the rest must not reach the sink.
            const size_t chunk = kv::kSealedChunkSize + kv::kSealedTagSize;
            std::string flipped = file;
            flipped[kv::kSealedHeaderSize + 2 * chunk + 5] ^= 1;
            Seed("sealed_file", "sealed_200000_flipped", flipped);
            Seed("sealed_file", "sealed_200000_cut",
                 file.substr(0, kv::kSealedHeaderSize + 2 * chunk));
        }
        // Folder headers of the authenticated name format with the cheapest scrypt
        // (N = 2), names sealed under them, and one altered name.
        void NameHeader2Seeds() {
            const kv::ScryptParams cheap{1, 8, 1};
            const kv::Salt128 salt = {7, 7, 7};
            kv::Key256 key;
            if (!kv::DeriveScryptKey("fuzz password", salt, cheap, &key)) kv::fuzz::Fail("no key");
            for (const char* identifier : {"", "fuzz-id"}) {
                const std::optional<kv::NameHeader2> header =
                    kv::NewNameHeader2(key, salt, cheap, identifier);
                if (!header) kv::fuzz::Fail("no header");
                const kv::NameHeader2Bytes bytes = kv::SerializeNameHeader2(*header);
                const std::optional<kv::CSivNameCipher> cipher =
                    kv::CSivNameCipher::FromJobKey(key, header->folderValue);
                std::string names;
                for (auto [plain, folder] : {std::pair{"secret_1.txt", false},
                                             {".profile", false},
                                             {"Photos 2024", true},
                                             {"caf\xc3\xa9.tar.gz", false}}) {
                    std::string encrypted;
                    kv::EncryptItemName(*cipher, plain, folder, &encrypted);
                    names += (names.empty() ? "" : "\n") + encrypted;
                }
                std::string altered = *cipher->Seal("secret_2");
                altered[5] = altered[5] == 'A' ? 'B' : 'A';
                names += "\n" + altered + ".txt\nplain.txt";
                Seed("name_header2", *identifier ? "header_with_id" : "header_and_names",
                     std::string(bytes.begin(), bytes.end()) + "|NAME|" + names);
            }
        }

        int main(int argc, char** argv) {
            if (argc != 3) {
                std::fprintf(stderr, "usage: %s CORPUS_DIR TESTDATA_DIR\n", argv[0]);
                return 2;
            }
            g_corpus = argv[1];
            CatalogueSeeds();
            QueueSeeds();
            PasswordSeeds();
            CryptoSeeds();
            ArchiveSeeds(argv[2]);
            ZipAesSeeds(argv[2]);
            TextSeeds();
            PhotoSeeds();
            SealedSeeds();
            NameHeader2Seeds();
            return 0;
        }
