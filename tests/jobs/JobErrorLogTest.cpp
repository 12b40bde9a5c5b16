// The per-job error list on a real data folder: any bytes round-trip, a
// record cut off by a kill is ignored and repaired, the list stays bounded,
// and a failed append loses only its own entry.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "jobs/JobErrorLog.h"
#include "support/FaultyFileSystem.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

namespace kv {
namespace {

using test::TempDir;

void AppendRaw(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::app);
    f << bytes;
}

size_t LineCount(const std::string& path) {
    const std::string text = test::ReadFile(path);
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

const std::vector<JobErrorEntry>& AwkwardEntries() {
    static const std::vector<JobErrorEntry> entries = {
        {"/home/ann/plain.txt", "Permission denied /home/ann/plain.txt"},
        {"/a/line\nbreak", "message with\ttab and\r\nCRLF"},
        {"/a/back\\slash\\n/not an escape\\", "\\t literally"},
        {"/a/invalid\xff\xfe utf-8/\xc3", "Input/output error /a/invalid\xff"},
        {"/a/tab\t", ""},
        {"", "a message without a path"},
        {std::string("/a/nul\0byte", 11), "x"},
    };
    return entries;
}

TEST(JobErrorLog, AnyBytesRoundTripInAPrivateFileBesideTheQueueFile) {
    TempDir dir;
    const std::string file = CJobErrorLog::PathFor(dir.path(), "0A1B2C3D");
    EXPECT_EQ(file, dir / "0A1B2C3D.errors");
    CJobErrorLog log(IFileSystem::Default(), file);
    for (const JobErrorEntry& e : AwkwardEntries()) ASSERT_TRUE(log.Append(e.path, e.message).ok());

    std::vector<JobErrorEntry> loaded;
    ASSERT_TRUE(log.Load(&loaded).ok());
    EXPECT_EQ(loaded, AwkwardEntries());
    EXPECT_EQ(LineCount(file), AwkwardEntries().size()) << "one line per record";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A later object (the next process) sees the same list and adds to it.
    CJobErrorLog later(IFileSystem::Default(), file);
    ASSERT_TRUE(later.Append("/last", "m").ok());
    ASSERT_TRUE(later.Load(&loaded).ok());
    ASSERT_EQ(loaded.size(), AwkwardEntries().size() + 1);
    EXPECT_EQ(loaded.back(), (JobErrorEntry{"/last", "m"}));

    later.Clear();
    EXPECT_FALSE(test::Exists(file));
    ASSERT_TRUE(later.Load(&loaded).ok());
    EXPECT_TRUE(loaded.empty());
}

// A note that grows keeps its place; one that is not there yet is added;
// appends after a replacement go on at the end of the rewritten file, and
// the file stays private.
TEST(JobErrorLog, ReplaceKeepsOneRecordInItsPlace) {
    TempDir dir;
    const std::string file = CJobErrorLog::PathFor(dir.path(), "NOTES");
    CJobErrorLog log(IFileSystem::Default(), file);
    ASSERT_TRUE(log.Append("/a", "failed a").ok());
    ASSERT_TRUE(log.Replace("/t", "", "note 1").ok());
    ASSERT_TRUE(log.Append("/b", "failed b").ok());
    ASSERT_TRUE(log.Replace("/t", "note 1", "note 1+2").ok());
    ASSERT_TRUE(log.Replace("/t", "not there", "other note").ok());
    ASSERT_TRUE(log.Append("/c", "failed c").ok());

    std::vector<JobErrorEntry> loaded;
    ASSERT_TRUE(log.Load(&loaded).ok());
    EXPECT_EQ(loaded, (std::vector<JobErrorEntry>{{"/a", "failed a"},
                                                  {"/t", "note 1+2"},
                                                  {"/b", "failed b"},
                                                  {"/t", "other note"},
                                                  {"/c", "failed c"}}));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(JobErrorLog, ARecordCutOffByAKillIsIgnoredAndRepairedByTheNextAppend) {
    // Tails that a write cut short can leave: inside the path, at the tab,
    // inside the message, in the middle of an escape.
    for (const std::string tail :
         {"/x/partial", "/x/p\t", "/x/p\tNo space le", "/x/p\\", "/x/p\tmessage\\"}) {
        SCOPED_TRACE(tail);
        TempDir dir;
        const std::string file = dir / "J.errors";
        {
            CJobErrorLog log(IFileSystem::Default(), file);
            ASSERT_TRUE(log.Append("/one", "first").ok());
            ASSERT_TRUE(log.Append("/two", "second").ok());
        }
        AppendRaw(file, tail);
        std::vector<JobErrorEntry> loaded;
        CJobErrorLog resumed(IFileSystem::Default(), file);
        ASSERT_TRUE(resumed.Load(&loaded).ok());
        EXPECT_EQ(loaded.size(), 2u);

        ASSERT_TRUE(resumed.Append("/three", "third").ok());
        ASSERT_TRUE(resumed.Load(&loaded).ok());
        EXPECT_EQ(loaded, (std::vector<JobErrorEntry>{
                              {"/one", "first"}, {"/two", "second"}, {"/three", "third"}}));
        EXPECT_EQ(LineCount(file), 3u);
    }
}

TEST(JobErrorLog, KeepsTheLastThousandEntriesAndTheFileBounded) {
    TempDir dir;
    const std::string file = dir / "J.errors";
    const int total = 2500;
    {
        CJobErrorLog log(IFileSystem::Default(), file);
        for (int i = 0; i < total; ++i) {
            ASSERT_TRUE(log.Append("/f/" + std::to_string(i), "error " + std::to_string(i)).ok());
            ASSERT_LT(LineCount(file), CJobErrorLog::kRewriteAt) << i;
        }
    }
    std::vector<JobErrorEntry> loaded;
    CJobErrorLog reader(IFileSystem::Default(), file);
    ASSERT_TRUE(reader.Load(&loaded).ok());
    ASSERT_EQ(loaded.size(), CJobErrorLog::kKeptEntries);
    EXPECT_EQ(loaded.front().path, "/f/" + std::to_string(total - 1000));
    EXPECT_EQ(loaded.back().path, "/f/" + std::to_string(total - 1));

    // A file that grew past the bound elsewhere is trimmed when appended to.
    for (int i = 0; i < 2000; ++i) AppendRaw(file, "/g/" + std::to_string(i) + "\tm\n");
    ASSERT_TRUE(reader.Append("/h", "m").ok());
    EXPECT_EQ(LineCount(file), CJobErrorLog::kKeptEntries + 1);
    ASSERT_TRUE(reader.Load(&loaded).ok());
    EXPECT_EQ(loaded.front().path, "/g/1001");  // the file's 1,001 lines, less the oldest
    EXPECT_EQ(loaded.back().path, "/h");
}

TEST(JobErrorLog, AFailedWriteIsReportedAndLeavesTheListReadable) {
    TempDir dir;
    const std::string file = dir / "J.errors";
    test::FaultyFileSystem fs;
    CJobErrorLog log(fs, file);
    ASSERT_TRUE(log.Append("/one", "first").ok());
    fs.Fail(test::FsCall::kWrite, "J.errors", 28);  // ENOSPC
    EXPECT_FALSE(log.Append("/two", "second").ok());
    fs.Reset();
    ASSERT_TRUE(log.Append("/three", "third").ok());
    std::vector<JobErrorEntry> loaded;
    ASSERT_TRUE(log.Load(&loaded).ok());
    EXPECT_EQ(loaded, (std::vector<JobErrorEntry>{{"/one", "first"}, {"/three", "third"}}));

    fs.Fail(test::FsCall::kOpenWrite, "K.errors", 13);  // EACCES
    CJobErrorLog denied(fs, dir / "K.errors");
    EXPECT_FALSE(denied.Append("/x", "y").ok());
    EXPECT_FALSE(test::Exists(dir / "K.errors"));
}

}  // namespace
}  // namespace kv
