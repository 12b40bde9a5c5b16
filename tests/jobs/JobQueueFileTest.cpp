// The work-queue file: exact bytes written, what loading keeps and drops,
// and the round trip of a queue with its counters.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "jobs/JobQueueFile.h"
#include "support/FaultyFileSystem.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

namespace kv {
namespace {

using test::TempDir;

class QueueFile : public testing::Test {
  protected:
    std::string FilePath() const { return dir / "0A1B2C3D.xml"; }
    CJobQueueFile File() { return CJobQueueFile(fs ? *fs : IFileSystem::Default(), FilePath()); }

    TempDir dir;
    IFileSystem* fs = nullptr;  // another file system, when set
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
    CJobQueue queue;
    CJobStatus& status = queue.status;
    status.files = 3;
    status.error_files = 1;
    status.transferred_bytes = 5000000000;
    status.total_bytes = -1;
    status.file_seq = 9;
    status.last_error = "Permission denied /data/a&b <c> \"d\" 'e'";
    queue.items.push_back(
        Item(4, "/data/Fotos/caf\xc3\xa9.jpg", QueueItemState::ITEM_NEW, JobOperation::COPY));
    CFileItem partial = Item(5, "/data/big.bin", QueueItemState::ITEM_PARTIAL, JobOperation::MOVE);
    partial.parent = 2;
    partial.target = "/backup/big.bin";
    partial.bytes = 8388608;
    partial.total = 6442450944;
    partial.files = 1;
    partial.folders = 2;
    partial.sequence = 3;
    partial.flags = 1;
    queue.items.push_back(partial);
    queue.items.push_back(Item(2, "/data", QueueItemState::ITEM_DONE, JobOperation::DELETE));

    ASSERT_TRUE(File().Save(queue.status, queue.items));
    EXPECT_EQ(test::ReadFile(FilePath()),
              test::ReadFile(std::string(KV_TEST_DATA_DIR) + "/queue.xml"));
    struct stat st {};
    ASSERT_EQ(::stat(FilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Loading gives back the same queue, every item marked as loaded.
    CJobQueue loaded;
    ASSERT_TRUE(File().Load(&loaded).Loaded());
    EXPECT_EQ(loaded.status, status);
    ASSERT_EQ(loaded.items.size(), 3u);
    const CFileItem& second = *std::next(loaded.items.begin());
    EXPECT_EQ(second.total, 6442450944);
    EXPECT_EQ(second.target, "/backup/big.bin");
    EXPECT_EQ(second.parent, 2);
    EXPECT_EQ(second.parentLink, nullptr);
    EXPECT_EQ(loaded.items.front().source, "/data/Fotos/caf\xc3\xa9.jpg");
    for (const CFileItem& item : loaded.items) EXPECT_TRUE(item.loaded);
}

TEST_F(QueueFile, MissingFileIsNotAnError) {
    CJobQueue queue;
    const QueueFileLoad load = File().Load(&queue);
    EXPECT_TRUE(load.Missing());
    EXPECT_EQ(load.error, "");
}

TEST_F(QueueFile, LoadFailsWithoutItemsOrOnAnEmptyFile) {
    for (const char* text : {"", "<queue><status><files>1</files></status></queue>", "garbage"}) {
        SCOPED_TRACE(text);
        test::WriteFile(FilePath(), text);
        CJobQueue queue;
        const QueueFileLoad load = File().Load(&queue);
        EXPECT_EQ(load.outcome, QueueFileLoad::Outcome::kFailed);
        EXPECT_NE(load.error.find("could not be read"), std::string::npos) << load.error;
        EXPECT_TRUE(queue.items.empty());
    }
}

// An error of the system while reading the queue file or its journal is
// neither "no queue file" (which would start the job from scratch) nor
// damage (which would set the file aside): the load fails with the error and
// the path, and nothing on disk changes.
TEST_F(QueueFile, ReadErrorsAreNeitherNoFileNorDamage) {
    ASSERT_TRUE(File().Save(CJobStatus(),
                            {Item(1, "/data/a", QueueItemState::ITEM_NEW, JobOperation::COPY)}));
    // A journal of another save of the queue file: ignored once it is read.
    test::WriteFile(dir / "0A1B2C3D.journal", "a journal of an older queue file");
    const auto before = test::Snapshot(dir.path());
    const std::pair<test::FsCall, int> faults[] = {{test::FsCall::kOpenRead, EIO},
                                                   {test::FsCall::kOpenRead, EACCES},
                                                   {test::FsCall::kRead, EIO}};
    for (const char* part : {"0A1B2C3D.xml", "0A1B2C3D.journal"}) {
        for (const auto& [call, code] : faults) {
            SCOPED_TRACE(std::string(part) + " " + std::to_string(code));
            test::FaultyFileSystem faulty;
            faulty.Fail(call, part, code);
            fs = &faulty;
            CJobQueue queue;
            const QueueFileLoad load = File().Load(&queue);
            EXPECT_EQ(load.outcome, QueueFileLoad::Outcome::kFailed);
            EXPECT_EQ(load.error,
                      Status::FromErrno(code).Message() + " " + dir.path() + "/" + part);
            EXPECT_TRUE(queue.items.empty());
            EXPECT_TRUE(queue.status.IsEmpty());
            // Only an unread journal leaves the run's counters unknown.
            EXPECT_EQ(load.countersLost, std::string(part) == "0A1B2C3D.journal");
            EXPECT_EQ(test::Snapshot(dir.path()), before);
            fs = nullptr;
        }
    }
    CJobQueue queue;
    EXPECT_TRUE(File().Load(&queue).Loaded());
    EXPECT_EQ(queue.items.size(), 1u);
}

TEST_F(QueueFile, InvalidItemsAreDroppedOneByOne) {
    test::WriteFile(
        FilePath(),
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
    CJobQueue queue;
    ASSERT_TRUE(File().Load(&queue).Loaded());
    std::vector<std::string> sources;
    for (const CFileItem& item : queue.items) sources.push_back(item.source);
    EXPECT_EQ(sources, (std::vector<std::string>{"/ok", "/renamed", "/same-id"}));
    EXPECT_EQ(queue.items.front().parent, 99);
    const CFileItem& renamed = *std::next(queue.items.begin());
    EXPECT_EQ(renamed.operation, JobOperation::RENAME);  // the item's own operation is kept
    EXPECT_EQ(renamed.bytes, 12);
    EXPECT_TRUE(queue.status.IsEmpty());
}

// A folder's child that waits with its name only is saved with its whole
// paths: the file is byte for byte the one of the same queue with whole
// paths, and loads as such. Folders two deep and a job without a target.
TEST_F(QueueFile, ChildrenWaitingWithTheirNamesAreSavedWhole) {
    struct Case {
        const char* name;
        std::string folderTarget;
        std::string childTarget;
    };
    const Case cases[] = {
        {"copy", "/backup/Fotos", "/backup/Fotos/2024/caf\xc3\xa9.jpg"},
        {"delete", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::list<CFileItem> whole, named;
        for (std::list<CFileItem>* queue : {&whole, &named}) {
            CFileItem folder =
                Item(1, "/data/Fotos", QueueItemState::ITEM_DONE, JobOperation::COPY);
            folder.target = c.folderTarget;
            queue->push_back(folder);
            queue->push_front(
                Item(2, "/data/Fotos/2024", QueueItemState::ITEM_DONE, JobOperation::COPY));
            queue->front().parent = 1;
            queue->front().target = c.folderTarget.empty() ? "" : c.folderTarget + "/2024";
            queue->push_front(Item(3, "/data/Fotos/2024/caf\xc3\xa9.jpg", QueueItemState::ITEM_NEW,
                                   JobOperation::COPY));
            queue->front().parent = 2;
            queue->front().target = c.childTarget;
        }
        // The same queue as a run holds it: each child keeps its name only.
        auto child = named.begin();
        auto middle = std::next(child);
        middle->parentLink = &named.back();
        middle->source = "2024";
        middle->target.clear();
        middle->named = true;
        child->parentLink = &*middle;
        child->source = "caf\xc3\xa9.jpg";
        child->target.clear();
        child->named = true;

        ASSERT_TRUE(File().Save(CJobStatus(), whole));
        const std::string expected = test::ReadFile(FilePath());
        ASSERT_TRUE(File().Save(CJobStatus(), named));
        EXPECT_EQ(test::ReadFile(FilePath()), expected);
        CJobQueue loaded;
        ASSERT_TRUE(File().Load(&loaded).Loaded());
        ASSERT_EQ(loaded.items.size(), 3u);
        EXPECT_EQ(loaded.items.front().source, "/data/Fotos/2024/caf\xc3\xa9.jpg");
        EXPECT_EQ(loaded.items.front().target, c.childTarget);
        EXPECT_FALSE(loaded.items.front().named);
    }
}

TEST_F(QueueFile, MinimalItemWritesOnlyItsRequiredFields) {
    ASSERT_TRUE(
        File().Save(CJobStatus(), {Item(1, "/x", QueueItemState::ITEM_NEW, JobOperation::DELETE)}));
    EXPECT_EQ(test::ReadFile(FilePath()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<queue>\r\n\t<items>\r\n\t\t<item>"
              "\r\n\t\t\t<id>1</id>\r\n\t\t\t<source>/x</source>\r\n\t\t\t<state>NEW</state>"
              "\r\n\t\t\t<operation>DELETE</operation>\r\n\t\t</item>\r\n\t</items>\r\n</queue>");
    // An empty queue loads as an empty queue.
    ASSERT_TRUE(File().Save(CJobStatus(), {}));
    CJobQueue loaded;
    EXPECT_TRUE(File().Load(&loaded).Loaded());
    EXPECT_TRUE(loaded.items.empty());
}

}  // namespace
}  // namespace kv
