// The checks that keep a job's outputs away from its sources, on a volume
// table of plain folders standing for drives.

#include <gtest/gtest.h>

#include "jobs/JobPathCheck.h"
#include "platform/VolumeTable.h"

namespace kv {
namespace {

// Checks CheckJobPaths and JobOutputRoots on a volume table of plain folders. Each case is a job
// given as an operation, its sources, a target and a backup root, with an empty string meaning
// none. A refused job's English message must hold each listed text, and a passing job renders an
// empty message. The output roots are the folders a run writes into: the target with its trailing
// slash dropped, and its twin under the backup root at the same path below its volume.
CJob MakeJob(JobOperation operation, std::vector<std::string> sources, std::string target,
             std::string backup) {
    CJob job;
    job.operation = operation;
    job.sources = std::move(sources);
    job.target = std::move(target);
    job.backup = std::move(backup);
    return job;
}

TEST(JobPathCheck, RefusesOutputsThatMeetASource) {
    const FixedVolumeTable volumes({"/", "/media/usb", "/media/backup"});
    struct Case {
        const char* name;
        CJob job;
        // Texts the message must hold; none means the job passes.
        std::vector<std::string> mentions;
    };
    // Messages name the path an item would be written to. Copying /home/a into /home/a/copy writes
    // /home/a/copy/a, inside the source. With backup /, copying /photos onto /media/usb writes
    // /media/usb/photos, whose backup copy is /photos itself.
    const Case cases[] = {
        {"plain copy passes",
         MakeJob(JobOperation::COPY, {"/home/a/photos"}, "/media/usb/save", ""),
         {}},
        {"copy with backup passes",
         MakeJob(JobOperation::COPY, {"/home/a/photos"}, "/media/usb/save", "/media/backup"),
         {}},
        {"target is the source's own folder",
         MakeJob(JobOperation::COPY, {"/home/a/photos/x.jpg"}, "/home/a/photos", "/media/backup"),
         {"/home/a/photos/x.jpg", "is the source"}},
        {"move into the source's own folder",
         MakeJob(JobOperation::MOVE, {"/home/a/photos"}, "/home/a", ""),
         {"/home/a/photos", "is the source"}},
        {"backup twin of the target is the source",
         MakeJob(JobOperation::COPY, {"/photos"}, "/media/usb", "/"),
         {"The backup copy /photos", "/photos"}},
        {"target inside a source",
         MakeJob(JobOperation::COPY, {"/home/a"}, "/home/a/copy", ""),
         {"/home/a/copy/a", "/home/a"}},
        {"backup twin of the target inside a source",
         MakeJob(JobOperation::COPY, {"/media/usb"}, "/media/backup/x", "/media/usb"),
         {"backup copy", "/media/usb/x/usb", "lies inside"}},
        {"another source inside the destination",
         MakeJob(JobOperation::COPY, {"/home/a/x", "/save/x/keep"}, "/save", ""),
         {"/save/x/keep", "/save/x"}},
        {"delete with a backup drive holding the twin",
         MakeJob(JobOperation::DELETE, {"/home/a/old"}, "", "/media/backup"),
         {}},
        {"delete of a whole drive whose twin lies inside it",
         MakeJob(JobOperation::DELETE, {"/"}, "", "/media/backup"),
         {"/media/backup", "lies inside the source /"}},
        {"rename on the backup drive itself",
         MakeJob(JobOperation::RENAME, {"/media/backup/pics"}, "", "/media/backup"),
         {"/media/backup/pics", "is the source"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = EnglishJobMessage(CheckJobPaths(c.job, volumes));
        if (c.mentions.empty()) {
            EXPECT_EQ(message, "");
        } else {
            EXPECT_NE(message, "");
            for (const std::string& text : c.mentions)
                EXPECT_NE(message.find(text), std::string::npos) << message;
        }
    }
}

TEST(JobPathCheck, OutputRootsAreTheFoldersARunWritesInto) {
    const FixedVolumeTable volumes({"/", "/media/backup"});
    EXPECT_EQ(JobOutputRoots(MakeJob(JobOperation::COPY, {"/a"}, "/b/", "/media/backup"), volumes),
              (std::vector<std::string>{"/b", "/media/backup/b"}));
    EXPECT_EQ(JobOutputRoots(MakeJob(JobOperation::RENAME, {"/a"}, "", "/media/backup"), volumes),
              (std::vector<std::string>{"/media/backup"}));
    // A delete with neither target nor backup writes nowhere, so it has no roots. The rename
    // above, with no target, writes only into its backup root.
    EXPECT_TRUE(JobOutputRoots(MakeJob(JobOperation::DELETE, {"/a"}, "", ""), volumes).empty());
}

}  // namespace
}  // namespace kv
