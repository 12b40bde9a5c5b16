// The work-queue file: exact bytes written, what loading keeps and drops,
// the parent links of whatever a file says, and the round trip of a queue
// with its counters.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "exec/JobExecutor.h"
#include "jobs/Job.h"
#include "jobs/JobQueueFile.h"
#include "support/FaultyFileSystem.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

namespace kv {
namespace {

using test::TempDir;

class QueueFile : public testing::Test {
protected:
    QueueFile() {
        job.id = "0A1B2C3D";
        env.dataFolder = dir.path();
        env.volumes = &volumes;
    }
    std::unique_ptr<CJobExecutor> NewExecutor() {
        return std::make_unique<CJobExecutor>(env, &job, nullptr);
    }
    std::string FilePath() const { return dir / "0A1B2C3D.xml"; }

    TempDir dir;
    CJob job;
    FixedVolumeTable volumes{{}};
    CExecutorEnvironment env;
};

CFileItem Item(int32_t id, std::string source, QueueItemState state, JobOperation operation) {
    CFileItem item;
    item.id = id;
    item.source = std::move(source);
    item.state = state;
    item.operation = operation;
    return item;
}

TEST_F(QueueFile, SaveWritesTheDocumentedBytes) {
    auto executor = NewExecutor();
    CJobStatus& status = executor->StatusForLoad();
    status.files = 3;
    status.error_files = 1;
    status.transferred_bytes = 5000000000;
    status.total_bytes = -1;
    status.file_seq = 9;
    status.last_error = "Permission denied /data/a&b <c> \"d\" 'e'";
    executor->AddLoadedItem(Item(4, "/data/Fotos/caf\xc3\xa9.jpg", ITEM_NEW, COPY));
    CFileItem partial = Item(5, "/data/big.bin", ITEM_PARTIAL, MOVE);
    partial.parent = 2;
    partial.target = "/backup/big.bin";
    partial.bytes = 8388608;
    partial.total = 6442450944;
    partial.files = 1;
    partial.folders = 2;
    partial.sequence = 3;
    partial.flags = 1;
    executor->AddLoadedItem(partial);
    executor->AddLoadedItem(Item(2, "/data", ITEM_DONE, DELETE));

    ASSERT_EQ(CJobQueueFile(*executor).Save(), 0);
    EXPECT_EQ(test::ReadFile(FilePath()),
              test::ReadFile(std::string(KV_TEST_DATA_DIR) + "/queue.xml"));
    struct stat st{};
    ASSERT_EQ(::stat(FilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Loading gives back the same queue, with parent links resolved.
    auto loaded = NewExecutor();
    ASSERT_EQ(CJobQueueFile(*loaded).Load(), 0);
    loaded->LinkLoadedItems();
    EXPECT_EQ(loaded->StatusForLoad(), status);
    ASSERT_EQ(loaded->Queue().size(), 3u);
    const CFileItem& second = *std::next(loaded->Queue().begin());
    EXPECT_EQ(second.total, 6442450944);
    EXPECT_EQ(second.target, "/backup/big.bin");
    EXPECT_EQ(second.parentLink, &loaded->Queue().back());
    EXPECT_EQ(loaded->Queue().front().source, "/data/Fotos/caf\xc3\xa9.jpg");
}

TEST_F(QueueFile, MissingFileIsNotAnError) {
    auto executor = NewExecutor();
    EXPECT_EQ(CJobQueueFile(*executor).Load(), -5);
}

TEST_F(QueueFile, LoadFailsWithoutItemsOrOnAnEmptyFile) {
    for (const char* text : {"", "<queue><status><files>1</files></status></queue>", "garbage"}) {
        SCOPED_TRACE(text);
        test::WriteFile(FilePath(), text);
        auto executor = NewExecutor();
        EXPECT_EQ(CJobQueueFile(*executor).Load(), -1);
    }
}

// An error of the system while reading the queue file or its journal is
// neither "no queue file" (which would start the job from scratch) nor
// damage (which would set the file aside): the load fails with the error and
// the path, and nothing on disk changes.
TEST_F(QueueFile, ReadErrorsAreNeitherNoFileNorDamage) {
    {
        auto executor = NewExecutor();
        executor->AddLoadedItem(Item(1, "/data/a", ITEM_NEW, COPY));
        ASSERT_EQ(CJobQueueFile(*executor).Save(), 0);
    }
    // A journal of another save of the queue file: ignored once it is read.
    test::WriteFile(dir / "0A1B2C3D.journal", "a journal of an older queue file");
    const auto before = test::Snapshot(dir.path());
    const std::pair<test::FsCall, int> faults[] = {{test::FsCall::kOpenRead, EIO},
                                                   {test::FsCall::kOpenRead, EACCES},
                                                   {test::FsCall::kRead, EIO}};
    for (const char* part : {"0A1B2C3D.xml", "0A1B2C3D.journal"}) {
        for (const auto& [call, code] : faults) {
            SCOPED_TRACE(std::string(part) + " " + std::to_string(code));
            test::FaultyFileSystem fs;
            fs.Fail(call, part, code);
            env.fileSystem = &fs;
            auto executor = NewExecutor();
            EXPECT_EQ(CJobQueueFile(*executor).Load(), -1);
            EXPECT_EQ(executor->LastErrorText(),
                      Status::FromErrno(code).Message() + " " + dir.path() + "/" + part);
            EXPECT_TRUE(executor->Queue().empty());
            EXPECT_EQ(test::Snapshot(dir.path()), before);
            env.fileSystem = nullptr;
        }
    }
    auto executor = NewExecutor();
    EXPECT_EQ(CJobQueueFile(*executor).Load(), 0);
    EXPECT_EQ(executor->Queue().size(), 1u);
}

TEST_F(QueueFile, InvalidItemsAreDroppedOneByOne) {
    test::WriteFile(FilePath(),
                    "<?xml version=\"1.0\"?>\n<queue><items>"
                    "<item><id>1</id><source>/ok</source><state>DONE</state>"
                    "<operation>COPY</operation><parent>99</parent></item>"
                    "<item><id>2</id><source>/bad-state</source><state>done</state>"
                    "<operation>COPY</operation></item>"
                    "<item><id>3</id><source>/no-operation</source><state>NEW</state></item>"
                    "<item><source>/no-id</source><state>NEW</state><operation>COPY</operation></item>"
                    "<item><id>5</id><source></source><state>NEW</state><operation>COPY</operation></item>"
                    "<item><id>6</id><source>/renamed</source><state>NEW</state>"
                    "<operation>RENAME</operation><bytes> 12x</bytes></item>"
                    "<item><id>1</id><source>/same-id</source><state>NEW</state>"
                    "<operation>DELETE</operation><parent>1</parent></item>"
                    "</items></queue>");
    job.operation = COPY;
    auto executor = NewExecutor();
    ASSERT_EQ(CJobQueueFile(*executor).Load(), 0);
    executor->LinkLoadedItems();
    std::vector<std::string> sources;
    for (const CFileItem& item : executor->Queue()) sources.push_back(item.source);
    EXPECT_EQ(sources, (std::vector<std::string>{"/ok", "/renamed", "/same-id"}));
    const CFileItem& first = executor->Queue().front();
    EXPECT_EQ(first.parentLink, nullptr);  // parent 99 is not in the queue
    const CFileItem& renamed = *std::next(executor->Queue().begin());
    EXPECT_EQ(renamed.operation, RENAME);  // the item's own operation is kept
    EXPECT_EQ(renamed.bytes, 12);
    // Its parent lies in front of it, and is taken (and freed) first.
    EXPECT_EQ(executor->Queue().back().parentLink, nullptr);
    EXPECT_TRUE(executor->StatusForLoad().IsEmpty());
}

// A folder is taken after everything in front of it, so an item's parent
// lies behind it, and links are made only that way: whatever parents a file
// names (a cycle, an item of its own, a ring longer than any folder tree), every chain
// of links ends, and none points to an item that is taken before its child.
TEST_F(QueueFile, ParentLinksPointOnlyBehindSoEveryChainEnds) {
    struct Entry {
        int32_t id;
        int32_t parent;
    };
    struct Case {
        const char* name;
        std::vector<Entry> items;
        std::vector<int> links;  // per item, the position its link points to, or -1
    };
    std::vector<Entry> ring;
    std::vector<int> ringLinks;
    for (int32_t i = 1; i <= 500; ++i) {
        ring.push_back({i, i % 500 + 1});
        ringLinks.push_back(i < 500 ? i : -1);
    }
    const Case cases[] = {
        {"contents in front of their folder", {{2, 1}, {3, 1}, {1, 0}}, {2, 2, -1}},
        {"two items naming each other", {{1, 2}, {2, 1}}, {1, -1}},
        {"an item that is its own parent", {{1, 1}}, {-1}},
        {"a parent in front of its child", {{1, 0}, {2, 1}}, {-1, -1}},
        {"the first of an id behind the child", {{3, 1}, {1, 0}, {1, 0}}, {1, -1, -1}},
        {"a ring of 500", ring, ringLinks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string xml = "<?xml version=\"1.0\"?><queue><items>";
        for (const Entry& e : c.items)
            xml += "<item><id>" + std::to_string(e.id) + "</id><parent>" +
                   std::to_string(e.parent) + "</parent><source>/f" + std::to_string(e.id) +
                   "</source><state>DONE</state><operation>DELETE</operation></item>";
        test::WriteFile(FilePath(), xml + "</items></queue>");
        auto executor = NewExecutor();
        ASSERT_EQ(CJobQueueFile(*executor).Load(), 0);
        executor->LinkLoadedItems();
        std::vector<const CFileItem*> items;
        for (const CFileItem& item : executor->Queue()) items.push_back(&item);
        ASSERT_EQ(items.size(), c.items.size());
        std::vector<int> links;
        for (const CFileItem* item : items) {
            auto at = std::find(items.begin(), items.end(), item->parentLink);
            links.push_back(at == items.end() ? -1 : static_cast<int>(at - items.begin()));
        }
        EXPECT_EQ(links, c.links);
        for (const CFileItem* item : items) {
            size_t steps = 0;
            for (const CFileItem* p = item->parentLink; p != nullptr && steps <= items.size();
                 p = p->parentLink)
                ++steps;
            EXPECT_LT(steps, items.size()) << "the chain of item " << item->id << " goes round";
        }
    }
}

TEST_F(QueueFile, MinimalItemWritesOnlyItsRequiredFields) {
    auto executor = NewExecutor();
    executor->AddLoadedItem(Item(1, "/x", ITEM_NEW, DELETE));
    ASSERT_EQ(CJobQueueFile(*executor).Save(), 0);
    EXPECT_EQ(test::ReadFile(FilePath()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<queue>\r\n\t<items>\r\n\t\t<item>"
              "\r\n\t\t\t<id>1</id>\r\n\t\t\t<source>/x</source>\r\n\t\t\t<state>NEW</state>"
              "\r\n\t\t\t<operation>DELETE</operation>\r\n\t\t</item>\r\n\t</items>\r\n</queue>");
    // An empty queue loads as an empty queue.
    auto empty = NewExecutor();
    ASSERT_EQ(CJobQueueFile(*empty).Save(), 0);
    auto loaded = NewExecutor();
    EXPECT_EQ(CJobQueueFile(*loaded).Load(), 0);
    EXPECT_TRUE(loaded->Queue().empty());
}

}  // namespace
}  // namespace kv
