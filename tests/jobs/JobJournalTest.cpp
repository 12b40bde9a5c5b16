// The journal of finished steps: what a replay rebuilds from it, and what it
// refuses (a torn record, a journal of an older queue file).

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>

#include "jobs/JobJournal.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

namespace kv {
namespace {

using test::TempDir;

CFileItem Item(int32_t id, int32_t parent, std::string source, std::string target = {}) {
    CFileItem item;
    item.id = id;
    item.parent = parent;
    item.source = std::move(source);
    item.target = std::move(target);
    return item;
}

std::string Describe(const std::list<CFileItem>& queue) {
    std::string text;
    for (const CFileItem& item : queue) {
        text += std::to_string(item.id) + ":" + item.source + ">" + item.target + "/" +
                std::to_string(static_cast<int>(item.state)) + "/" + std::to_string(item.files) +
                "," + std::to_string(item.folders) + (item.loaded ? "L" : "") + " ";
    }
    return text;
}

class JobJournalTest : public testing::Test {
  protected:
    JobJournalTest() : queueFile(dir / "JOB.xml") { test::WriteFile(queueFile, "<queue/>"); }

    // A run's queue: the folder /s (copied to /t) with one file already
    // listed, and a second source.
    std::list<CFileItem> Initial() {
        return {Item(3, 1, "/s/a", "/t/a"), Item(1, 0, "/s", "/t"), Item(2, 0, "/x", "/t/x")};
    }

    // Journals what a run does to Initial(): the file is copied, the folder
    // is expanded (two children, one with a path of its own) and ends. With
    // named, the folder's child waits with its name only, as in a run.
    void RecordRun(CJobJournal& journal, std::list<CFileItem>& queue, const std::string& zip,
                   bool named = false) {
        JobCounters c;
        auto front = queue.begin();
        c.files = 1;
        c.processed = 1;
        c.transferred_bytes = 10;
        journal.RecordStep(3, nullptr, queue.begin(), front, &*std::next(front), c, zip);
        queue.erase(front);

        CFileItem& folder = queue.front();
        auto position = queue.begin();
        CFileItem child = Item(4, 1, "/s/b", "/t/b");
        if (named) {
            child.source = "b";
            child.target.clear();
            child.named = true;
            child.parentLink = &folder;
        }
        queue.insert(position, child);
        queue.insert(position, Item(5, 0, "/t/stale", ""));
        folder.state = QueueItemState::ITEM_DONE;
        folder.files = 1;
        folder.folders = 2;
        c.file_seq = 7;
        journal.RecordStep(1, &folder, queue.begin(), position, nullptr, c, zip);
    }

    TempDir dir;
    std::string queueFile;
    IFileSystem& fs = IFileSystem::Default();
};

TEST_F(JobJournalTest, ReplayRebuildsTheQueueAndCountersOfTheRecordedSteps) {
    std::list<CFileItem> live = Initial();
    const std::string zip = "/z/A.zip";
    {
        CJobJournal journal;
        ASSERT_TRUE(journal.Start(fs, queueFile).ok());
        RecordRun(journal, live, zip);
    }  // closed without a save, like a killed run

    std::list<CFileItem> loaded = Initial();
    CJobStatus status;
    status.total = 9;
    EXPECT_EQ(CJobJournal::Replay(fs, queueFile, &loaded, &status), 2);
    EXPECT_EQ(Describe(loaded),
              "4:/s/b>/t/b/0/0,0L 5:/t/stale>/0/0,0L 1:/s>/t/2/1,2 2:/x>/t/x/0/0,0 ");
    EXPECT_EQ(status.files, 1);
    EXPECT_EQ(status.processed, 1);
    EXPECT_EQ(status.transferred_bytes, 10);
    EXPECT_EQ(status.file_seq, 7);
    EXPECT_EQ(status.last_zip_file, zip);
    EXPECT_EQ(status.total, 9);  // not a step's business
}

// A child that waits with its name only is journaled exactly as one with
// its whole paths, and the replay gives the whole paths back.
TEST_F(JobJournalTest, AChildWaitingWithItsNameIsJournaledAsWithItsWholePaths) {
    std::string journals[2];
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "whole");
        std::list<CFileItem> live = Initial();
        {
            CJobJournal journal;
            ASSERT_TRUE(journal.Start(fs, queueFile).ok());
            RecordRun(journal, live, {}, named);
        }
        journals[named ? 1 : 0] = test::ReadFile(CJobJournal::PathFor(queueFile));
        std::list<CFileItem> loaded = Initial();
        CJobStatus status;
        EXPECT_EQ(CJobJournal::Replay(fs, queueFile, &loaded, &status), 2);
        EXPECT_EQ(Describe(loaded),
                  "4:/s/b>/t/b/0/0,0L 5:/t/stale>/0/0,0L 1:/s>/t/2/1,2 2:/x>/t/x/0/0,0 ");
    }
    EXPECT_EQ(journals[0], journals[1]);
}

// The step that expands a large folder is written in slices: the journal
// holds byte for byte the record built whole, whatever the slice size, with
// the verification fields after the children or not, deferred or not; and
// the replay gives every child back.
TEST_F(JobJournalTest, ARecordWrittenInSlicesIsTheRecordBuiltWhole) {
    constexpr int kChildren = 5000;  // a record larger than one default slice
    // The queue file's queue: the folder /s (copied to /t) and a second source.
    auto initial = [] {
        return std::list<CFileItem>{Item(1, 0, "/s", "/t"), Item(2, 0, "/x", "/t/x")};
    };
    // Journals the expansion of /s as a run queues it: named children, some
    // with names too long to be kept inside a string, and one item from
    // elsewhere with whole paths and counts.
    auto journalExpansion = [&](size_t sliceBytes, bool verify, bool defer) {
        std::list<CFileItem> live = initial();
        CFileItem& folder = live.front();
        const auto position = live.begin();
        for (int i = 0; i < kChildren; ++i) {
            CFileItem child = Item(
                10 + i, 1, (i % 7 ? "n" : "a name longer than fits in place ") + std::to_string(i));
            child.named = true;
            child.parentLink = &folder;
            child.sequence = i;
            child.flags = kItemMatched;
            live.insert(position, std::move(child));
        }
        CFileItem stale = Item(5, 0, "/t/stale");
        stale.bytes = 123;
        live.insert(position, stale);
        folder.state = QueueItemState::ITEM_DONE;
        folder.files = kChildren;
        JobCounters c;
        c.file_seq = kChildren;
        c.verified = 3;

        CJobJournal journal;
        journal.SetSliceBytes(sliceBytes);
        journal.SetVerifyTail(verify);
        EXPECT_TRUE(journal.Start(fs, queueFile).ok());
        if (defer) journal.Defer();
        journal.RecordStep(1, &folder, live.begin(), position, nullptr, c, "/z/A.zip");
        if (defer) journal.Commit();
        journal.Close();
        return test::ReadFile(CJobJournal::PathFor(queueFile));
    };

    struct Case {
        size_t sliceBytes;
        bool verify;
        bool defer;
    };
    const Case cases[] = {{13, false, false},
                          {4096, false, false},
                          {CJobJournal::kSliceBytes, false, false},
                          {CJobJournal::kSliceBytes, true, false},
                          {13, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("slices of " + std::to_string(c.sliceBytes) + (c.verify ? ", verify" : "") +
                     (c.defer ? ", deferred" : ""));
        const std::string whole = journalExpansion(SIZE_MAX, c.verify, c.defer);
        const std::string sliced = journalExpansion(c.sliceBytes, c.verify, c.defer);
        EXPECT_GT(whole.find_last_not_of('\0'), CJobJournal::kSliceBytes);
        EXPECT_TRUE(sliced == whole);

        std::list<CFileItem> loaded = initial();
        CJobStatus status;
        ASSERT_EQ(CJobJournal::Replay(fs, queueFile, &loaded, &status), 1);
        ASSERT_EQ(loaded.size(), kChildren + 3u);
        EXPECT_EQ(Describe({loaded.begin(), std::next(loaded.begin(), 2)}),
                  "10:/s/a name longer than fits in place 0>/t/a name longer than fits in place "
                  "0/0/0,0L 11:/s/n1>/t/n1/0/0,0L ");
        EXPECT_EQ(Describe({std::prev(loaded.end(), 4), loaded.end()}),
                  "5009:/s/n4999>/t/n4999/0/0,0L 5:/t/stale>/0/0,0L 1:/s>/t/2/5000,0 "
                  "2:/x>/t/x/0/0,0 ");
        EXPECT_EQ(std::prev(loaded.end(), 3)->bytes, 123);
        EXPECT_EQ(status.file_seq, kChildren);
        EXPECT_EQ(status.verified, c.verify ? 3 : 0);
    }
}

// A job that verifies its copies journals the "copied, not yet verified"
// mark of the item in progress and the verified counter: the replay gives
// both back, and a later step of the same item clears the mark again.
TEST_F(JobJournalTest, VerificationMarksAndCounterAreReplayed) {
    for (const bool cleared : {false, true}) {
        SCOPED_TRACE(cleared ? "cleared by a later step" : "killed while verifying");
        std::list<CFileItem> live = Initial();
        {
            CJobJournal journal;
            journal.SetVerifyTail(true);
            ASSERT_TRUE(journal.Start(fs, queueFile).ok());
            JobCounters c;
            c.verified = 4;
            c.transferred_bytes = 99;
            CFileItem& file = live.front();
            file.flags = kItemMatched | kItemUnverified;
            journal.RecordStep(3, &file, live.begin(), live.begin(), nullptr, c, {});
            if (cleared) {
                file.flags = kItemMatched;
                file.state = QueueItemState::ITEM_PARTIAL;
                file.bytes = 5;
                journal.RecordStep(3, &file, live.begin(), live.begin(), nullptr, c, {});
            }
        }
        std::list<CFileItem> loaded = Initial();
        loaded.front().flags = kItemMatched;
        CJobStatus status;
        EXPECT_EQ(CJobJournal::Replay(fs, queueFile, &loaded, &status), cleared ? 2 : 1);
        EXPECT_EQ(loaded.front().flags, cleared ? kItemMatched : (kItemMatched | kItemUnverified));
        EXPECT_EQ(loaded.front().bytes, cleared ? 5 : 0);
        EXPECT_EQ(status.verified, 4);
        EXPECT_EQ(status.transferred_bytes, 99);
    }
}

// Deferred steps (files in an archive part that is not yet named) reach the
// journal only at Commit: a run killed before it resumes in front of them.
TEST_F(JobJournalTest, DeferredStepsAreReplayedOnlyOnceCommitted) {
    struct Case {
        const char* name;
        bool commit;
        int steps;
        const char* queue;
    };
    const Case cases[] = {
        {"killed before the commit", false, 0, "3:/s/a>/t/a/0/0,0 1:/s>/t/0/0,0 2:/x>/t/x/0/0,0 "},
        {"committed", true, 2,
         "4:/s/b>/t/b/0/0,0L 5:/t/stale>/0/0,0L 1:/s>/t/2/1,2 2:/x>/t/x/0/0,0 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::list<CFileItem> live = Initial();
        const std::string zip = "/z/A.zip";
        {
            CJobJournal journal;
            ASSERT_TRUE(journal.Start(fs, queueFile).ok());
            journal.Defer();
            EXPECT_TRUE(journal.Deferring());
            RecordRun(journal, live, zip);
            if (c.commit) {
                journal.Commit();
                EXPECT_FALSE(journal.Deferring());
            }
        }
        std::list<CFileItem> loaded = Initial();
        CJobStatus status;
        EXPECT_EQ(CJobJournal::Replay(fs, queueFile, &loaded, &status), c.steps);
        EXPECT_EQ(Describe(loaded), c.queue);
        EXPECT_EQ(status.files, c.commit ? 1 : 0);
    }
}

// Deferred steps committed together with the rename that makes their work
// safe (a finished archive part under its hidden name): a replay does the
// rename when a kill came before it, leaves a file that was renamed or whose
// name another file took alone, and applies the steps in every case.
TEST_F(JobJournalTest, ARenameCommittedWithTheStepsIsFinishedByTheReplay) {
    struct Case {
        const char* name;
        bool renamedBeforeKill;
        bool replace;
        bool nameTaken;  // a file of the final name existed (replaced, or kept)
        const char* finalContents;
        bool hiddenLeft;
    };
    const Case cases[] = {
        {"killed before the rename", false, false, false, "part", false},
        {"killed after the rename", true, false, false, "part", false},
        {"replacing the archive added to", false, true, true, "part", false},
        {"name taken by another file", false, false, true, "other", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string hidden = dir / (".kestrovane-zip-" + std::to_string(n));
        const std::string named = dir / ("A" + std::to_string(n++) + ".zip");
        test::WriteFile(hidden, "part");
        if (c.nameTaken) test::WriteFile(named, "other");
        std::list<CFileItem> live = Initial();
        {
            CJobJournal journal;
            ASSERT_TRUE(journal.Start(fs, queueFile).ok());
            journal.Defer();
            RecordRun(journal, live, named);
            journal.CommitWithRename(hidden, named, c.replace);
            EXPECT_FALSE(journal.Deferring());
        }
        if (c.renamedBeforeKill) {
            ASSERT_TRUE(fs.Rename(hidden, named).ok());
        }

        std::list<CFileItem> loaded = Initial();
        CJobStatus status;
        EXPECT_EQ(CJobJournal::Replay(fs, queueFile, &loaded, &status), 2);
        EXPECT_EQ(status.last_zip_file, named);
        EXPECT_EQ(test::ReadFile(named), c.finalContents);
        EXPECT_EQ(test::Exists(hidden), c.hiddenLeft);
        // A second load finds the rename done and changes nothing.
        loaded = Initial();
        EXPECT_EQ(CJobJournal::Replay(fs, queueFile, &loaded, &status), 2);
        EXPECT_EQ(test::ReadFile(named), c.finalContents);
    }
}

TEST_F(JobJournalTest, ReplayStopsAtATornRecordAndIgnoresAJournalOfAnotherQueueFile) {
    std::list<CFileItem> live = Initial();
    const std::string zip;
    {
        CJobJournal journal;
        ASSERT_TRUE(journal.Start(fs, queueFile).ok());
        RecordRun(journal, live, zip);
    }
    const std::string journalPath = CJobJournal::PathFor(queueFile);
    EXPECT_EQ(journalPath, dir / "JOB.journal");

    // A kill in the middle of the second record's copy.
    std::string bytes = test::ReadFile(journalPath);
    const size_t end = bytes.find_last_not_of('\0');
    ASSERT_NE(end, std::string::npos);
    bytes[end - 3] ^= 0x5a;
    test::WriteFile(journalPath, bytes);
    std::list<CFileItem> loaded = Initial();
    CJobStatus status;
    EXPECT_EQ(CJobJournal::Replay(fs, queueFile, &loaded, &status), 1);
    EXPECT_EQ(Describe(loaded), "1:/s>/t/0/0,0 2:/x>/t/x/0/0,0 ");

    // Once the queue file was written anew, the journal belongs to the old one.
    test::WriteFile(queueFile, "<queue></queue>");
    loaded = Initial();
    EXPECT_EQ(CJobJournal::Replay(fs, queueFile, &loaded, &status), 0);
    EXPECT_EQ(loaded.size(), 3u);
}

}  // namespace
}  // namespace kv
