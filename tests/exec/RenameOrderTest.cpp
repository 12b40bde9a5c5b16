// The order in which RENAME numbers each folder's files: by modification
// time, size or date taken, ascending or descending, with ties in natural
// name order; the item variables <$modified>, <$taken> and <$folder>; and the
// preview, which must list what the run then does, marks for photos without
// a date taken.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "exec/RenamePreview.h"
#include "platform/Path.h"
#include "rename/TestClock.h"
#include "support/ExecutorFixture.h"
#include "support/ExifJpeg.h"

namespace kv::test {
namespace {

constexpr int64_t kSecond = 1000000000;

struct FileSpec {
    std::string name;
    std::string contents;  // its size matters
    int64_t mtimeNs;
};

class RenameOrder : public ExecutorFixture {
  protected:
    // Writes the files into folder in a shuffled order, each with its time.
    void MakeFiles(const std::string& folder, std::vector<FileSpec> files, unsigned seed) {
        std::mt19937 random(seed);
        std::shuffle(files.begin(), files.end(), random);
        for (const FileSpec& f : files) {
            WriteFile(folder + "/" + f.name, f.contents);
            SetMtimeNs(folder + "/" + f.name, f.mtimeNs);
        }
    }
    CJob OrderedJob(const std::string& folder, kv::RenameOrder order, bool descending,
                    const std::string& nameTemplate = "<##>") {
        CJob job = MakeJob(JobOperation::RENAME, {folder});
        job.name_template = nameTemplate;
        job.rename_order = order;
        job.SetFlag(RENAME_DESCENDING, descending);
        return job;
    }
    // The old names (the files' contents start with them) in the order of
    // their new numbered names, in the top folder of the snapshot.
    static std::vector<std::string> OldNamesByNumber(const std::map<std::string, std::string>& s) {
        std::vector<std::string> names;
        for (const auto& [newName, contents] : s) {
            if (contents != "d" && newName.find('/') == std::string::npos)
                names.push_back(contents.substr(0, contents.find('#')));
        }
        return names;
    }
};

// Four files with ties in size and in time; "a" holds the middle of each.
const int64_t kBase = 1700000000 * kSecond;
const std::vector<FileSpec> kFiles = {
    {"a", "a#xx", kBase + 30 * kSecond},
    {"b", "b", kBase + 10 * kSecond},
    {"c", "c#x", kBase + 20 * kSecond},
    {"d", "d#x", kBase + 10 * kSecond},
    {"IMG_10", "IMG_10#xxxx", kBase + 5 * kSecond + 1},
    {"IMG_2", "IMG_2#xxxx", kBase + 5 * kSecond},
};

TEST_F(RenameOrder, FilesAreNumberedByTheChosenKeyWithTiesInNameOrder) {
    struct Case {
        kv::RenameOrder order;
        bool descending;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {kv::RenameOrder::kName, false, {"a", "b", "c", "d", "IMG_2", "IMG_10"}},
        {kv::RenameOrder::kName, true, {"IMG_10", "IMG_2", "d", "c", "b", "a"}},
        // Nanoseconds count: IMG_10 is one nanosecond younger than IMG_2.
        {kv::RenameOrder::kModified, false, {"IMG_2", "IMG_10", "b", "d", "c", "a"}},
        {kv::RenameOrder::kModified, true, {"a", "c", "b", "d", "IMG_10", "IMG_2"}},
        {kv::RenameOrder::kSize, false, {"b", "c", "d", "a", "IMG_2", "IMG_10"}},
        {kv::RenameOrder::kSize, true, {"IMG_10", "IMG_2", "a", "c", "d", "b"}},
        // No file is a photo: the modification time stands in.
        {kv::RenameOrder::kTaken, false, {"IMG_2", "IMG_10", "b", "d", "c", "a"}},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        const std::string label =
            std::string(RenameOrderName(c.order)) + (c.descending ? "-descending" : "-ascending");
        SCOPED_TRACE(label);
        const std::string folder = dir / label;
        MakeFiles(folder, kFiles, seed++);
        // A sub-folder keeps its own numbering and is not ordered among files.
        MakeFiles(folder + "/sub", {{"y", "y", kBase}, {"x", "x#x", kBase + kSecond}}, seed++);
        CJob job = OrderedJob(folder, c.order, c.descending);
        job.id = "ORDER" + std::to_string(seed);

        ASSERT_EQ(Run(job), 0);
        EXPECT_EQ(job.status.error_files, 0);
        auto snapshot = Snapshot(folder);
        EXPECT_EQ(snapshot["sub"], "d");
        EXPECT_EQ(OldNamesByNumber(snapshot), c.expected);
        const auto sub = OldNamesByNumber(Snapshot(folder + "/sub"));
        ASSERT_EQ(sub.size(), 2u);
        // Name order puts x first; the other keys put y (smaller, older) first.
        const bool byName = c.order == kv::RenameOrder::kName;
        EXPECT_EQ(sub[0], byName != c.descending ? "x" : "y");
    }
}

// Photos are numbered by the date the camera recorded, files without one
// (no EXIF block, a damaged one, not a JPEG) by their modification time,
// and the new names can carry either date; the preview lists exactly the
// run's names and marks the files whose modification time stood in.
TEST_F(RenameOrder, PhotosAreNumberedAndNamedByTheirDateTaken) {
    const std::time_t noon = LocalMoment(2019, 7, 14, 12, 0, 0);
    std::string damaged = JpegTakenAt("2019:07:14 06:00:00");
    damaged[2 + 18 + 4 + 6] = 'X';  // no TIFF header any more
    const std::string folder = src + "/Trip";
    // The modification times say the opposite of the dates taken (copied
    // from the camera in reverse order).
    MakeFiles(folder,
              {{"IMG_0001.jpg", JpegTakenAt("2019:07:14 08:00:00"), noon * kSecond + 4 * kSecond},
               {"IMG_0002.jpg", JpegTakenAt("2019:07:14 09:00:00"), noon * kSecond + 3 * kSecond},
               {"plain.jpg", JpegWithoutExif(), LocalMoment(2019, 7, 14, 8, 30, 0) * kSecond},
               {"broken.jpg", damaged, LocalMoment(2019, 7, 14, 7, 0, 0) * kSecond},
               {"notes.txt", "notes", LocalMoment(2019, 7, 14, 10, 0, 0) * kSecond}},
              7);
    CJob job = OrderedJob(folder, kv::RenameOrder::kTaken, false,
                          "<$folder>_<##>_<$taken:%H%M>_<$modified:%d>");
    const std::map<std::string, std::string> expected = {
        {"Trip_01_0700_14.jpg", "broken.jpg"}, {"Trip_02_0800_14.jpg", "IMG_0001.jpg"},
        {"Trip_03_0830_14.jpg", "plain.jpg"},  {"Trip_04_0900_14.jpg", "IMG_0002.jpg"},
        {"Trip_05_1000_14.txt", "notes.txt"},
    };

    std::vector<RenamePreviewEntry> preview;
    ASSERT_EQ(PreviewRename(job, fs, volumes, &preview), ExecResult::kSuccess);
    ASSERT_EQ(preview.size(), expected.size());
    std::map<std::string, std::string> old;
    for (const auto& [newName, oldName] : expected) old[oldName] = newName;
    std::vector<std::string> marked;
    for (const RenamePreviewEntry& e : preview) {
        const std::string oldName = e.oldPath.substr(folder.size() + 1);
        EXPECT_EQ(e.newName, old[oldName]) << oldName;
        if (e.noDateTaken) marked.push_back(oldName);
    }
    EXPECT_EQ(marked, (std::vector<std::string>{"broken.jpg", "plain.jpg", "notes.txt"}));

    ASSERT_EQ(Run(job), 0);
    std::map<std::string, std::string> after;
    for (const auto& [name, contents] : Snapshot(folder)) {
        for (const auto& [newName, oldName] : expected) {
            if (newName == name) after[name] = oldName;
        }
    }
    EXPECT_EQ(after.size(), expected.size());
    EXPECT_EQ(ReadFile(folder + "/Trip_05_1000_14.txt"), "notes");
    EXPECT_EQ(ReadFile(folder + "/Trip_02_0800_14.jpg"), JpegTakenAt("2019:07:14 08:00:00"));
}

// Whatever the order, the preview is the run: same items, same order, same
// names, numbering folder by folder and across the job.
TEST_F(RenameOrder, PreviewIsTheRunForEveryOrder) {
    int n = 0;
    for (const int32_t numbering : {0, 2}) {
        for (int order = 0; order < kRenameOrderCount; ++order) {
            for (const bool descending : {false, true}) {
                const std::string folder = dir / ("tree" + std::to_string(++n));
                MakeFiles(folder, kFiles, n);
                MakeFiles(folder + "/sub", kFiles, n + 100);
                CJob job = OrderedJob(folder, static_cast<kv::RenameOrder>(order), descending,
                                      "File_<###>");
                job.numbering_mode = numbering;
                job.id = "PREVIEW" + std::to_string(n);
                SCOPED_TRACE(job.id);
                std::vector<RenamePreviewEntry> preview;
                ASSERT_EQ(PreviewRename(job, fs, volumes, &preview), ExecResult::kSuccess);
                const size_t logged = fs.Log().size();
                ASSERT_EQ(Run(job), 0);
                const std::vector<std::string> log = fs.Log();
                std::vector<std::pair<std::string, std::string>> renames;
                for (size_t at = logged; at < log.size(); ++at) {
                    const std::string& entry = log[at];
                    if (entry.rfind("rename ", 0) != 0) continue;
                    const size_t split = entry.find(' ', 7);
                    // Leave out the atomic saves of the work-queue file.
                    if (entry.compare(split + 1, data.size(), data) == 0) continue;
                    renames.emplace_back(entry.substr(7, split - 7), entry.substr(split + 1));
                }
                ASSERT_EQ(renames.size(), preview.size());
                for (size_t i = 0; i < preview.size(); ++i) {
                    EXPECT_EQ(preview[i].oldPath, renames[i].first);
                    EXPECT_EQ(path::Join(path::Parent(preview[i].oldPath), preview[i].newName),
                              renames[i].second);
                }
            }
        }
    }
}

// A paused run keeps the order it chose: the rest is numbered on from where
// it stopped, even when the files change size in between.
TEST_F(RenameOrder, AResumedRunKeepsItsOrder) {
    MakeFiles(src, kFiles, 3);
    CJob job = OrderedJob(src, kv::RenameOrder::kSize, true);
    fs.OnRemovals(2, [&] { running->RequestStop(); });  // renames count too
    ASSERT_EQ(Run(job), -3);
    // Grown after the pause: a new sort would put it first.
    WriteFile(src + "/b", "b#xxxxxxxxxxxxxxxxxxxxx");
    fs.Reset();
    ASSERT_EQ(Run(job), 0);
    EXPECT_EQ(OldNamesByNumber(Snapshot(src)),
              (std::vector<std::string>{"IMG_10", "IMG_2", "a", "c", "d", "b"}));
}

}  // namespace
}  // namespace kv::test
