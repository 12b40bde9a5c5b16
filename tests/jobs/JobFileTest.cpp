// The job catalogue: the exact bytes written, what loading keeps and drops,
// protected passwords, atomic replacement, and an unreadable catalogue set
// aside instead of being overwritten.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>

#include "crypto/Protect.h"
#include "jobs/Job.h"
#include "jobs/JobFile.h"
#include "support/FaultyFileSystem.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

namespace kv {
namespace {

using namespace std::string_literals;
using test::TempDir;
using Jobs = std::vector<std::unique_ptr<CJob>>;

// Reads a file from the test data folder named by the macro KV_TEST_DATA_DIR. The bytes come back
// unchanged, so comparisons against the fixture are byte-exact.
std::string Fixture(const std::string& name) {
    return test::ReadFile(std::string(KV_TEST_DATA_DIR) + "/" + name);
}

// Gathers the bare names of everything in the folder and sorts them. Sorting makes the result
// independent of directory iteration order, so tests can compare it with a one-name list and catch
// a leftover staging file.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The job of the fixture with every field set.
std::unique_ptr<CJob> FullJob() {
    // Every value here must match catalogue.xml. One test saves this job and compares the result
    // byte for byte with the fixture, and another loads the fixture and compares it with this job,
    // so changing a field means rewriting the fixture too.
    auto job = std::make_unique<CJob>();
    job->id = "0A1B2C3D";
    job->state = JobState::PAUSED;
    job->operation = JobOperation::COMPRESS;
    job->flags = ARCHIVE_ROOT_FOLDER | ABORT_ON_ERROR;
    // The sources hold multibyte UTF-8 and all five XML-special characters (&, <, >, " and '), so
    // one fixture covers both entity escaping and non-ASCII text.
    job->sources = {
        "/home/anna/Fotos/Caf\xc3\xa9 \xc2\xabS\xc3\xbc"
        "d\xc2\xbb \xe6\x97\xa5\xe6\x9c\xac",
        "/home/anna/a&b <c> \"d\" 'e'"};
    job->target = "/mnt/backup/Ziel";
    // The leading and trailing blanks are part of the value; Save must write them and Load must
    // not trim them.
    job->filter = " *.jpg;*.png ";
    job->backup = "/media/usb";
    job->sync = true;
    job->status.files = 10;
    job->status.folders = 2;
    job->status.deleted_files = 3;
    job->status.deleted_folders = 1;
    job->status.total = 20;
    job->status.processed = 15;
    job->status.error_files = 1;
    job->status.queued = 4;
    // 5,000,000,000 and 6,442,450,944 are both above 2^32, so a byte count cut to 32 bits would
    // fail the comparison.
    job->status.transferred_bytes = 5000000000;
    job->status.skipped_bytes = 1024;
    job->status.total_bytes = 6442450944;
    job->status.file_seq = 7;
    job->status.last_file = "/home/anna/Fotos/Caf\xc3\xa9/x.jpg";
    job->status.last_error = "Permission denied /home/anna/<locked>";
    job->status.last_zip_file = "/mnt/backup/Fotos.zip";
    // This is the plain password; the catalogue holds only its protected form. Since Save must
    // reproduce the fixture exactly, protecting the same password must always give the same bytes.
    job->password = "S3cr\xc3\xa9t pass";
    job->identifier = "Urlaub";
    job->numbering_mode = 2;
    job->name_template = "Foto_<n>";
    job->extension_template = "jpg";
    job->reference = "IMG_<n>";
    job->from_level = 2;
    job->archive_size = 700;
    return job;
}

// Checks field by field rather than whole objects, so a failure names the field. rename_order is
// not among the fields; RenameOrderIsStoredOnlyWhenSet checks it on its own.
void ExpectSameJob(const CJob& a, const CJob& b) {
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.state, b.state);
    EXPECT_EQ(a.operation, b.operation);
    EXPECT_EQ(a.sources, b.sources);
    EXPECT_EQ(a.filter, b.filter);
    EXPECT_EQ(a.target, b.target);
    EXPECT_EQ(a.sync, b.sync);
    EXPECT_EQ(a.backup, b.backup);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.identifier, b.identifier);
    EXPECT_EQ(a.password, b.password);
    EXPECT_EQ(a.numbering_mode, b.numbering_mode);
    EXPECT_EQ(a.name_template, b.name_template);
    EXPECT_EQ(a.extension_template, b.extension_template);
    EXPECT_EQ(a.reference, b.reference);
    EXPECT_EQ(a.from_level, b.from_level);
    EXPECT_EQ(a.archive_size, b.archive_size);
    EXPECT_EQ(a.status, b.status);
}

// Each test gets its own TempDir, and the catalogue path always points inside it, so tests never
// share files.
class JobFileTest : public testing::Test {
  protected:
    std::string Catalogue() const { return dir / "Kestrovane.xml"; }

    // Loads a catalogue made of the given text; the code Load returned.
    int LoadText(const std::string& text, Jobs* jobs) {
        // Overwrites the catalogue with the text and then loads it through a new CJobFile, so
        // nothing carries over from an earlier load. The code is returned rather than asserted so
        // cases can expect failures.
        test::WriteFile(Catalogue(), text);
        return CJobFile(Catalogue()).Load(jobs);
    }

    TempDir dir;
};

TEST_F(JobFileTest, SaveWritesTheDocumentedBytesAndLoadsThemBack) {
    Jobs jobs;
    jobs.push_back(FullJob());
    // A new record: its defaults 1 and 200 are written.
    jobs.push_back(std::make_unique<CJob>());
    // This job keeps every default except id and sources; per the comment above, its from_level
    // and archive_size defaults appear in the saved bytes.
    jobs.back()->id = "DEFAULTS";
    jobs.back()->sources = {"/tmp/x"};
    // Zero flags, levels and sizes, false sync and an empty status are left out.
    jobs.push_back(std::make_unique<CJob>());
    jobs.back()->id = "ZEROES01";
    jobs.back()->state = JobState::FINISHED;
    jobs.back()->operation = JobOperation::DELETE;
    jobs.back()->sources = {"/srv/old"};
    // Setting these to zero by hand overrides the defaults, so Save leaves them out. Loading then
    // yields 0, which is what an absent number reads as.
    jobs.back()->from_level = 0;
    jobs.back()->archive_size = 0;

    // Save returns 0 on success; the failure tests below expect -1.
    ASSERT_EQ(CJobFile(Catalogue()).Save(jobs), 0);
    // Any change to Save's layout, element order or escaping breaks this comparison until
    // catalogue.xml is rewritten to match.
    EXPECT_EQ(test::ReadFile(Catalogue()), Fixture("catalogue.xml"));
    struct stat st {};
    ASSERT_EQ(::stat(Catalogue().c_str(), &st), 0);
    // Only the owner may read or write the catalogue (mode 0600), since it holds the protected
    // passwords.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    Jobs loaded;
    ASSERT_EQ(CJobFile(Catalogue()).Load(&loaded), 0);
    ASSERT_EQ(loaded.size(), jobs.size());
    // Load keeps the jobs in file order, so index i of the loaded list matches index i of the
    // saved one.
    for (size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(jobs[i]->id);
        ExpectSameJob(*loaded[i], *jobs[i]);
    }
}

TEST_F(JobFileTest, FixtureLoadsWithItsProtectedPassword) {
    // The password in the fixture was encrypted with the openssl command, not
    // by this program.
    Jobs loaded;
    // Loads the fixture as is, without a save first, to show that a password protected outside
    // this program decrypts to the plain value in FullJob.
    ASSERT_EQ(LoadText(Fixture("catalogue.xml"), &loaded), 0);
    ASSERT_EQ(loaded.size(), 3u);
    ExpectSameJob(*loaded[0], *FullJob());
    EXPECT_EQ(loaded[2]->from_level, 0);  // absent: 0, not the default 1
    EXPECT_EQ(loaded[2]->archive_size, 0);
}

TEST_F(JobFileTest, ValuesRoundTripExactly) {
    auto job = std::make_unique<CJob>();
    job->id = "EDGES001";
    job->sources = {"  /lead and trail  ", "/tab\there", "/line\r\nbreak"};
    job->filter = "\t*.txt ";
    // The flags are stored as a signed 32-bit number. The text checked below, -2147482624, is
    // -2147483648 + 1024, so it also fixes ABORT_ON_ERROR at 1024.
    job->flags = 0x80000000u | ABORT_ON_ERROR;  // stored as a negative number
    job->numbering_mode = -3;
    // The extremes of each integer width show that parsing neither clips nor overflows: INT64_MAX,
    // INT64_MIN and INT32_MIN.
    job->status.transferred_bytes = INT64_MAX;
    job->status.skipped_bytes = INT64_MIN;
    job->status.total = INT32_MIN;
    // verified is zero in FullJob, so only this test shows that it is written and read.
    job->status.verified = 77;
    // Blanks at both ends, multibyte UTF-8 and XML-special characters must all survive protection
    // and unprotection.
    job->password = " \xe5\xaf\x86\xe7\xa0\x81 &<>\"' ";
    Jobs jobs;
    jobs.push_back(std::move(job));
    ASSERT_EQ(CJobFile(Catalogue()).Save(jobs), 0);
    const std::string text = test::ReadFile(Catalogue());
    EXPECT_NE(text.find("<flags>-2147482624</flags>"), std::string::npos);
    EXPECT_NE(text.find("<verified>77</verified>"), std::string::npos);
    // The first multibyte character of the password must not appear anywhere in the file, so the
    // plain password was not written.
    EXPECT_EQ(text.find("\xe5\xaf\x86"), std::string::npos);  // no plain password

    Jobs loaded;
    ASSERT_EQ(CJobFile(Catalogue()).Load(&loaded), 0);
    ASSERT_EQ(loaded.size(), 1u);
    ExpectSameJob(*loaded[0], *jobs[0]);
}

// The rename order is stored only when it is not the name order, so a list
// without one reads as before; an unknown stored order reads as the name
// order, and descending is a bit of the flags.
TEST_F(JobFileTest, RenameOrderIsStoredOnlyWhenSet) {
    struct Case {
        RenameOrder order;
        bool descending;
        const char* stored;  // nullptr: no element
    };
    // Name order writes no element whether or not it is descending, because the direction lives in
    // the RENAME_DESCENDING flag bit. Each of the other orders writes its name.
    const Case cases[] = {
        {RenameOrder::kName, false, nullptr},        {RenameOrder::kName, true, nullptr},
        {RenameOrder::kModified, false, "modified"}, {RenameOrder::kSize, true, "size"},
        {RenameOrder::kTaken, false, "taken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(RenameOrderName(c.order)) + (c.descending ? " down" : " up"));
        auto job = std::make_unique<CJob>();
        job->id = "ORDER001";
        job->operation = JobOperation::RENAME;
        job->sources = {"/photos"};
        job->rename_order = c.order;
        // SetFlag sets or clears the bit, so the cases also cover a descending flag on name order,
        // which writes nothing of its own.
        job->SetFlag(RENAME_DESCENDING, c.descending);
        Jobs jobs;
        jobs.push_back(std::move(job));
        ASSERT_EQ(CJobFile(Catalogue()).Save(jobs), 0);
        const std::string text = test::ReadFile(Catalogue());
        if (c.stored)
            EXPECT_NE(text.find("<rename_order>"s + c.stored + "</rename_order>"),
                      std::string::npos)
                << text;
        else
            EXPECT_EQ(text.find("rename_order"), std::string::npos) << text;
        Jobs loaded;
        ASSERT_EQ(CJobFile(Catalogue()).Load(&loaded), 0);
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_EQ(loaded[0]->rename_order, c.order);
        EXPECT_EQ(loaded[0]->HasFlag(RENAME_DESCENDING), c.descending);
    }
    // An unknown word, a name in the wrong case and empty text all fall back to name order. The
    // job is still kept, and Load still returns 0.
    for (const char* unknown : {"random", "Size", ""}) {
        SCOPED_TRACE(unknown);
        Jobs loaded;
        ASSERT_EQ(LoadText("<jobs><job><id>A</id><state>NEW</state><operation>RENAME</operation>"
                           "<sources><source>/p</source></sources><rename_order>"s +
                               unknown + "</rename_order></job></jobs>",
                           &loaded),
                  0);
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_EQ(loaded[0]->rename_order, RenameOrder::kName);
    }
}

TEST_F(JobFileTest, PasswordThatCannotBeProtectedIsLeftOutNotStoredPlain) {
    Jobs jobs;
    jobs.push_back(FullJob());
    // The byte 0xff makes the text invalid UTF-8, which the protection refuses.
    jobs[0]->password = "bad \xff utf-8";
    // The save still succeeds: only the password is dropped, and the rest of the job is written.
    ASSERT_EQ(CJobFile(Catalogue()).Save(jobs), 0);
    const std::string text = test::ReadFile(Catalogue());
    EXPECT_EQ(text.find("<password>"), std::string::npos);
    EXPECT_EQ(text.find("bad "), std::string::npos);
}

// One job element inside a catalogue; the case says whether it survives.
struct LoadCase {
    const char* name;
    std::string job;  // the children of "job"
    // Whether Load keeps the case's job; when it does not, only the two valid jobs around it
    // remain.
    bool kept;
    // Runs only for kept cases, and only when it is set; it gets the middle job.
    std::function<void(const CJob&)> check;
};

// The three children every job needs. A job is kept only with these and at least one non-empty
// source, which kSource gives.
const std::string kValid = "<id>AB12CD34</id><state>NEW</state><operation>COPY</operation>";
const std::string kSource = "<sources><source>/a</source></sources>";

TEST_F(JobFileTest, LoadKeepsValidJobsAndDropsInvalidOnes) {
    const LoadCase cases[] = {
        {"minimal job", kValid + kSource, true,
         [](const CJob& j) {
             EXPECT_EQ(j.sources, std::vector<std::string>{"/a"});
             EXPECT_EQ(j.flags, 0u);
             EXPECT_EQ(j.from_level, 0);  // absent numbers are 0, not the defaults
             EXPECT_EQ(j.archive_size, 0);
             EXPECT_FALSE(j.sync);
             EXPECT_TRUE(j.status.IsEmpty());
         }},
        {"state in wrong case",
         "<id>A</id><state>paused</state><operation>COPY</operation>" + kSource,
         false,
         {}},
        {"state RUNNING",
         "<id>A</id><state>RUNNING</state><operation>COPY</operation>" + kSource,
         false,
         {}},
        {"operation in wrong case",
         "<id>A</id><state>NEW</state><operation>Copy</operation>" + kSource,
         false,
         {}},
        {"no state", "<id>A</id><operation>COPY</operation>" + kSource, false, {}},
        {"no operation", "<id>A</id><state>NEW</state>" + kSource, false, {}},
        {"no id", "<state>NEW</state><operation>COPY</operation>" + kSource, false, {}},
        {"empty id", "<id></id><state>NEW</state><operation>COPY</operation>" + kSource, false, {}},
        {"id with a slash",
         "<id>../../etc/x</id><state>NEW</state><operation>COPY</operation>" + kSource,
         false,
         {}},
        {"id ..", "<id>..</id><state>NEW</state><operation>COPY</operation>" + kSource, false, {}},
        {"id .", "<id>.</id><state>NEW</state><operation>COPY</operation>" + kSource, false, {}},
        {"id with dots inside",
         "<id>a..b</id><state>NEW</state><operation>COPY</operation>" + kSource, true,
         [](const CJob& j) { EXPECT_EQ(j.id, "a..b"); }},
        {"no sources", kValid, false, {}},
        {"no source entries", kValid + "<sources></sources>", false, {}},
        {"only source empty", kValid + "<sources><source></source></sources>", false, {}},
        {"only source self-closed", kValid + "<sources><source/></sources>", false, {}},
        {"one empty and one real source",
         kValid + "<sources><source/><source>/b</source></sources>", true,
         [](const CJob& j) { EXPECT_EQ(j.sources, std::vector<std::string>{"/b"}); }},
        {"source holding an element",
         kValid + "<sources><source><x>/b</x></source></sources>",
         false,
         {}},
        {"textless numbers",
         kValid + kSource + "<flags></flags><from_level/><archive_size> </archive_size>", true,
         [](const CJob& j) {
             // Empty, self-closed and blank-only number elements all read as 0, the same as an
             // absent one.
             EXPECT_EQ(j.flags, 0u);
             EXPECT_EQ(j.from_level, 0);
             EXPECT_EQ(j.archive_size, 0);
         }},
        {"lenient numbers",
         kValid + kSource + "<numbering_mode> 2x</numbering_mode><flags>-1</flags>", true,
         [](const CJob& j) {
             // " 2x" reads as 2: the leading blank is skipped and parsing stops at the first
             // non-digit.
             EXPECT_EQ(j.numbering_mode, 2);
             // -1 wraps to all 32 bits set, matching how flags with the high bit are written as
             // negative numbers.
             EXPECT_EQ(j.flags, 0xFFFFFFFFu);
         }},
        {"sync other than true", kValid + kSource + "<sync>True</sync>", true,
         [](const CJob& j) { EXPECT_FALSE(j.sync); }},
        {"sync true", kValid + kSource + "<sync>true</sync>", true,
         [](const CJob& j) { EXPECT_TRUE(j.sync); }},
        {"password not protected", kValid + kSource + "<password>hunter2</password>", true,
         [](const CJob& j) { EXPECT_EQ(j.password, ""); }},
        {"password of the other secret",
         kValid + kSource + "<password>JO0o+sKdf8AD9Hq5tS7VNA==</password>", true,
         [](const CJob& j) { EXPECT_EQ(j.password, ""); }},
        {"password without padding",
         kValid + kSource + "<password>LIpamEk87Rtca5qI47z0pg</password>", true,
         [](const CJob& j) { EXPECT_EQ(j.password, "S3cr\xc3\xa9t pass"); }},
        {"values keep their blanks",
         kValid + "<sources><source> /a b </source></sources>"
                  "<filter>  *.txt</filter><target>/t </target>",
         true,
         [](const CJob& j) {
             EXPECT_EQ(j.sources, std::vector<std::string>{" /a b "});
             EXPECT_EQ(j.filter, "  *.txt");
             EXPECT_EQ(j.target, "/t ");
         }},
        {"entities decoded",
         kValid + "<sources><source>/a&amp;b&lt;&gt;&quot;&apos;</source></sources>", true,
         [](const CJob& j) { EXPECT_EQ(j.sources[0], "/a&b<>\"'"); }},
        {"partial status",
         kValid + kSource +
             "<status><tranferred_bytes>12</tranferred_bytes>"
             "<last_error>E</last_error></status>",
         true,
         [](const CJob& j) {
             // The status element is spelled tranferred_bytes in the catalogue, and Load reads it
             // into transferred_bytes. The other status fields stay at their defaults.
             CJobStatus expected;
             expected.transferred_bytes = 12;
             expected.last_error = "E";
             EXPECT_EQ(j.status, expected);
         }},
        {"children in any order",
         kSource + "<operation>MOVE</operation><state>ERROR</state><id>Z</id>", true,
         [](const CJob& j) {
             // id comes last and sources first here, and the job still loads: children are matched
             // by name, not position.
             EXPECT_EQ(j.operation, JobOperation::MOVE);
             EXPECT_EQ(j.state, JobState::ERROR);
         }},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The case sits between two valid jobs, which always load.
        const std::string text = "<?xml version=\"1.0\"?>\n<jobs>\n<job>" + kValid + kSource +
                                 "</job>\n<job>" + c.job + "</job>\n<job>" + kValid + kSource +
                                 "</job>\n</jobs>\n";
        Jobs jobs;
        ASSERT_EQ(LoadText(text, &jobs), 0);
        // A dropped job neither fails the load nor affects its neighbours. When the case is kept,
        // it is jobs[1].
        ASSERT_EQ(jobs.size(), c.kept ? 3u : 2u);
        if (c.kept && c.check) c.check(*jobs[1]);
    }
}

TEST_F(JobFileTest, LoadResultCodes) {
    const std::string job = "<job>" + kValid + kSource + "</job>";
    const struct {
        const char* name;
        std::string text;
        int code;
        size_t jobs;
    } cases[] = {
        {"empty file", "", -1, 0},
        {"no element", "just text", -1, 0},
        {"declaration only", "<?xml version=\"1.0\"?>\r\n", -1, 0},
        {"cut off inside a tag", "<jobs>" + job + "<job><id>X</id><sta", -1, 0},
        {"cut off after a value", "<jobs>" + job + "<job><id>X</id>", -1, 0},
        {"root never closed", "<jobs>" + job, -1, 0},
        {"zero bytes at the end", "<jobs>" + job + "</jobs>\0\0\0\0"s, -1, 0},
        {"empty list", "<jobs></jobs>", 0, 0},
        {"self-closed root", "<jobs/>\r\n", 0, 0},
        {"any root name", "<catalogue>" + job + "</catalogue>", 0, 1},
        {"blanks after the end", "<jobs>" + job + "</jobs>\r\n\r\n", 0, 1},
        {"other elements ignored", "<jobs><note>x</note>" + job + "</jobs>", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Jobs jobs;
        jobs.push_back(std::make_unique<CJob>());  // Load appends and never clears
        EXPECT_EQ(LoadText(c.text, &jobs), c.code);
        // For every case that returns -1, no job is appended, not even a complete job that comes
        // before the cut. A broken catalogue yields all or nothing.
        EXPECT_EQ(jobs.size(), 1 + c.jobs);
    }
}

TEST_F(JobFileTest, MissingCatalogueAndEmptyPath) {
    Jobs jobs;
    // A missing catalogue gives -5, and so does a missing parent folder; neither creates anything.
    EXPECT_EQ(CJobFile(Catalogue()).Load(&jobs), -5);
    EXPECT_EQ(CJobFile(dir / "no-folder/Kestrovane.xml").Load(&jobs), -5);
    // An empty path is rejected with -1 by both Load and Save, before any file is touched.
    EXPECT_EQ(CJobFile("").Load(&jobs), -1);
    EXPECT_EQ(CJobFile("").Save(jobs), -1);
    EXPECT_TRUE(jobs.empty());
    // A folder where the catalogue should be cannot be read: an error of the
    // system, told apart from a damaged catalogue.
    test::MakeDirs(Catalogue());
    CJobFile folder(Catalogue());
    EXPECT_EQ(folder.Load(&jobs), CJobFile::kReadError);
    // ReadError keeps the system's error code, here EISDIR, from the failed read.
    EXPECT_EQ(folder.ReadError().code(), EISDIR);
    EXPECT_TRUE(jobs.empty());
}

// An error of the system while reading says nothing about the contents: it
// is kReadError with the error, never kUnparseable (which would have the
// catalogue set aside) nor kNoFile (an empty list saved over it).
TEST_F(JobFileTest, ReadErrorsAreToldApartFromADamagedCatalogue) {
    Jobs saved;
    saved.push_back(FullJob());
    // A valid catalogue is saved first, so the injected fault is the only thing that can make a
    // load fail.
    ASSERT_EQ(CJobFile(Catalogue()).Save(saved), 0);
    const std::pair<test::FsCall, int> faults[] = {{test::FsCall::kOpenRead, EIO},
                                                   {test::FsCall::kOpenRead, EACCES},
                                                   {test::FsCall::kRead, EIO}};
    // Two failures of opening and one of reading; each must surface with its own code.
    for (const auto& [call, code] : faults) {
        SCOPED_TRACE(code);
        test::FaultyFileSystem fs;
        fs.Fail(call, "Kestrovane.xml", code);
        CJobFile file(Catalogue(), &fs);
        Jobs jobs;
        EXPECT_EQ(file.Load(&jobs), CJobFile::kReadError);
        EXPECT_EQ(file.ReadError().code(), code);
        EXPECT_TRUE(jobs.empty());
        // After Reset, the same object loads normally and ReadError is cleared, so a read error
        // does not stick to the object.
        fs.Reset();
        EXPECT_EQ(file.Load(&jobs), 0);
        EXPECT_TRUE(file.ReadError().ok());
        EXPECT_EQ(jobs.size(), 1u);
    }
    Jobs jobs;
    // Truncated text that is read without error is reported as damaged, not as a read error.
    EXPECT_EQ(LoadText("<jobs><job>", &jobs), CJobFile::kUnparseable);
}

TEST_F(JobFileTest, SaveReplacesThroughATemporaryFileInTheDataFolder) {
    // No fault is set; the faulty file system only records the calls so their order can be
    // checked.
    test::FaultyFileSystem fs;
    Jobs jobs;
    jobs.push_back(FullJob());
    ASSERT_EQ(CJobFile(Catalogue(), &fs).Save(jobs), 0);
    // The new file has no name while it is written; it reaches the device
    // before it takes its staging name and then the catalogue's, which the
    // folder's flush makes durable.
    const std::vector<std::string> log = fs.Log();
    ASSERT_EQ(log.size(), 4u);
    // The staging name is the catalogue's name with a ".kestrovane-" prefix in the same folder.
    // The final rename therefore stays within one file system, where POSIX makes rename atomic.
    const std::string temp = dir.path() + "/.kestrovane-Kestrovane.xml";
    EXPECT_EQ(log[0], "sync " + dir.path() + "/(unnamed)");
    EXPECT_EQ(log[1], "link " + temp);
    EXPECT_EQ(log[2], "rename " + temp + " " + Catalogue());
    EXPECT_EQ(log[3], "syncdir " + dir.path());
    // After the save only the catalogue remains; the staging name is gone.
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"Kestrovane.xml"});
}

TEST_F(JobFileTest, FailedSaveKeepsTheOldCatalogue) {
    Jobs jobs;
    jobs.push_back(FullJob());
    ASSERT_EQ(CJobFile(Catalogue()).Save(jobs), 0);
    const std::string before = test::ReadFile(Catalogue());
    // The id is changed so that a new catalogue written by mistake would differ from the saved
    // bytes.
    jobs[0]->id = "CHANGED1";
    const struct {
        const char* name;
        test::FsCall call;
        std::string pathPart;
        int code;
    } faults[] = {
        {"temporary file not created", test::FsCall::kOpenWrite, dir.path(), EACCES},
        {"rename refused", test::FsCall::kRename, "Kestrovane.xml", EIO},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.name);
        test::FaultyFileSystem fs;
        fs.Fail(f.call, f.pathPart, f.code);
        // Either failure returns -1, keeps the old bytes and leaves no staging file behind.
        EXPECT_EQ(CJobFile(Catalogue(), &fs).Save(jobs), -1);
        EXPECT_EQ(test::ReadFile(Catalogue()), before);
        EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"Kestrovane.xml"});
    }
    // The data folder is not created by a save.
    EXPECT_EQ(CJobFile(dir / "missing/Kestrovane.xml").Save(jobs), -1);
}

TEST_F(JobFileTest, UnreadableCatalogueIsSetAsideNotOverwritten) {
    const std::string damaged = "<jobs><job><id>LOST0001</id><state>NEW</st";
    Jobs jobs;
    ASSERT_EQ(LoadText(damaged, &jobs), -1);
    CJobFile file(Catalogue());
    // Renames the catalogue to its own path plus ".unreadable-" and the given stamp, and returns
    // that path.
    const std::string aside = file.SetAsideUnreadable("20240102T030405Z");
    EXPECT_EQ(aside, Catalogue() + ".unreadable-20240102T030405Z");
    EXPECT_EQ(test::ReadFile(aside), damaged);
    // The catalogue was moved, not copied, so the next Save starts a fresh file.
    EXPECT_FALSE(test::Exists(Catalogue()));

    // The next save writes a fresh catalogue beside the one set aside.
    jobs.push_back(FullJob());
    ASSERT_EQ(file.Save(jobs), 0);
    EXPECT_EQ(test::ReadFile(aside), damaged);

    // A second damaged catalogue in the same second does not replace the first.
    test::WriteFile(Catalogue(), "garbage");
    const std::string second = file.SetAsideUnreadable("20240102T030405Z");
    // When the set-aside name is already taken, "-2" is appended rather than overwriting the first
    // copy.
    EXPECT_EQ(second, aside + "-2");
    EXPECT_EQ(test::ReadFile(second), "garbage");
    EXPECT_EQ(test::ReadFile(aside), damaged);

    // Nothing to set aside.
    EXPECT_EQ(file.SetAsideUnreadable("20240102T030406Z"), "");
    // An empty catalogue path also gives an empty string, so a caller can test the result alone.
    EXPECT_EQ(CJobFile("").SetAsideUnreadable("x"), "");
}

}  // namespace
}  // namespace kv
