// The one check of a job's options: each rule's code and subjects, the
// parts a caller picks, and the identifier and password limits.

#include <gtest/gtest.h>

#include "jobs/JobOptionCheck.h"

namespace kv {
namespace {

// Checks CheckJobOptions on a table of two volume roots. Each case starts from MakeJob's defaults
// for one operation: a single source on the / volume and, for copy and move only, a target on
// /media/usb. It then changes one flag or field to make a given rule answer. Tests look at the
// returned code and subjects, and require the English text to be empty exactly when the message is
// ok. A part mask passed as a third argument limits the check to some groups of rules. The
// identifier limit counts bytes, not characters.
CJob MakeJob(JobOperation operation) {
    CJob job;
    job.operation = operation;
    job.flags = CJob::DefaultFlags(operation);
    job.sources = {"/home/a/photos"};
    if (operation == JobOperation::COPY || operation == JobOperation::MOVE)
        job.target = "/media/usb/save";
    job.name_template = "File_<#>";
    return job;
}

TEST(JobOptionCheck, EachRuleAnswersWithItsCode) {
    const FixedVolumeTable volumes({"/", "/media/usb"});
    using Code = JobMessageCode;
    struct Case {
        const char* name;
        CJob job;
        Code code;
    };
    // Takes the job by value and returns the changed copy, so each case starts from untouched
    // defaults and no change leaks into another case.
    auto with = [](CJob job, auto change) {
        change(job);
        return job;
    };
    // Each rule gets a failing case and, where a neighbouring setting lifts it, a passing one. The
    // NUL password is built with an explicit length of three so the byte after the NUL is kept.
    const Case cases[] = {
        {"default rename passes", MakeJob(JobOperation::RENAME), Code::kNone},
        {"rename of nothing",
         with(MakeJob(JobOperation::RENAME), [](CJob& j) { j.SetFlag(RENAME_FILES, false); }),
         Code::kNothingToRename},
        {"rename of folders only",
         with(MakeJob(JobOperation::RENAME),
              [](CJob& j) {
                  // Turning off files alone leaves nothing to rename, as the case before shows.
                  // Switching folders on gives the job work again, so it passes.
                  j.SetFlag(RENAME_FILES, false);
                  j.SetFlag(RENAME_FOLDERS, true);
              }),
         Code::kNone},
        {"neither name nor extension",
         with(MakeJob(JobOperation::RENAME), [](CJob& j) { j.SetFlag(CHANGE_NAME, false); }),
         Code::kNoNamePartChanged},
        {"source folders without folders",
         with(MakeJob(JobOperation::RENAME),
              [](CJob& j) { j.SetFlag(RENAME_SOURCE_FOLDERS, true); }),
         Code::kSourceFoldersNeedFolders},
        {"name job: source folders without folders",
         with(MakeJob(JobOperation::ENCRYPTNAME),
              [](CJob& j) {
                  j.SetFlag(RENAME_FOLDERS, false);
                  j.SetFlag(RENAME_SOURCE_FOLDERS, true);
              }),
         Code::kSourceFoldersNeedFolders},
        {"reference unused",
         with(MakeJob(JobOperation::RENAME),
              [](CJob& j) {
                  // The default template File_<#> takes no piece of the reference name, so the
                  // reference has no use here. The next case adds <@1> and passes.
                  j.SetFlag(REFERENCE_NAME, true);
                  j.SetFlag(SKIP_UNMATCHED, false);
              }),
         Code::kReferenceUnused},
        {"reference whose pieces are used",
         with(MakeJob(JobOperation::RENAME),
              [](CJob& j) {
                  j.SetFlag(REFERENCE_NAME, true);
                  j.SetFlag(SKIP_UNMATCHED, false);
                  j.name_template = "<@1>_<#>";
              }),
         Code::kNone},
        {"shrink of nothing",
         with(MakeJob(JobOperation::SHRINK),
              [](CJob& j) {
                  j.SetFlag(SHRINK_FILE_FOLDERS, false);
                  j.SetFlag(SHRINK_SUBFOLDER_FOLDERS, false);
              }),
         Code::kNothingToShrink},
        {"shrink conflicts without lifted files",
         with(MakeJob(JobOperation::SHRINK),
              [](CJob& j) {
                  // Only the file-folder part is turned off here, unlike the case before. That
                  // leaves the conflict setting as what is reported, not an empty shrink.
                  j.SetFlag(SHRINK_FILE_FOLDERS, false);
                  j.SetFlag(RESOLVE_CONFLICTS, true);
              }),
         Code::kShrinkConflictsUnused},
        {"filter without pattern",
         with(MakeJob(JobOperation::COPY), [](CJob& j) { j.filter = " ; "; }),
         Code::kFilterHasNoPattern},
        {"target inside a source",
         with(MakeJob(JobOperation::COPY), [](CJob& j) { j.target = "/home/a/photos/x"; }),
         Code::kTargetInSourceFolder},
        {"target holding the source",
         with(MakeJob(JobOperation::COPY), [](CJob& j) { j.target = "/home/a"; }),
         Code::kTargetIsSource},
        {"password with NUL",
         with(MakeJob(JobOperation::ENCRYPT), [](CJob& j) { j.password = std::string("p\0w", 3); }),
         Code::kPasswordHasNul},
        {"password in Latin-1",
         with(MakeJob(JobOperation::ENCRYPT), [](CJob& j) { j.password = "p\xE4ss"; }),
         Code::kPasswordNotUtf8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CJobMessage message = CheckJobOptions(c.job, volumes);
        EXPECT_EQ(message.code, c.code) << EnglishJobMessage(message);
        // Ties the text to the code: a passing check renders no English text, and a refusal
        // renders some.
        EXPECT_EQ(message.ok(), EnglishJobMessage(message).empty());
    }
}

// Verification after copy fits the operations that write copies of file
// data; every other one is refused, whatever front end asks.
TEST(JobOptionCheck, VerificationOnlyWhereCopiesAreWritten) {
    const FixedVolumeTable volumes({"/", "/media/usb"});
    // Walks the operations by casting every number from 0 to kJobOperationCount - 1, so each
    // number in that range is taken as an operation.
    for (int number = 0; number < kJobOperationCount; ++number) {
        const auto operation = static_cast<JobOperation>(number);
        SCOPED_TRACE(OperationName(operation));
        CJob job = MakeJob(operation);
        job.SetFlag(VERIFY_COPIES, true);
        const bool fits = operation == JobOperation::COPY || operation == JobOperation::MOVE ||
                          operation == JobOperation::COMPRESS ||
                          operation == JobOperation::DECOMPRESS;
        EXPECT_EQ(OperationVerifiesCopies(operation), fits);
        // Only the source part is checked, and the expected codes show the verification rule
        // answers there.
        const CJobMessage message = CheckJobOptions(job, volumes, kJobSourceOptions);
        EXPECT_EQ(message.code, fits ? JobMessageCode::kNone : JobMessageCode::kVerifyWritesNothing)
            << EnglishJobMessage(message);
    }
}

TEST(JobOptionCheck, OnlyThePartsAskedForAreChecked) {
    const FixedVolumeTable volumes({"/"});
    CJob job = MakeJob(JobOperation::RENAME);
    job.SetFlag(RENAME_FILES, false);
    job.filter = ";";
    // The job breaks one rule of the rename part and one of the source part. Each mask reports
    // only its own part's rule, and the password and shrink parts together find nothing wrong.
    EXPECT_EQ(CheckJobOptions(job, volumes, kJobRenameOptions).code,
              JobMessageCode::kNothingToRename);
    EXPECT_EQ(CheckJobOptions(job, volumes, kJobSourceOptions).code,
              JobMessageCode::kFilterHasNoPattern);
    const CJobMessage filter = CheckJobOptions(job, volumes, kJobSourceOptions);
    // The subjects carry the filter text exactly as written, separator included.
    EXPECT_EQ(filter.subjects, std::vector<std::string>{";"});
    EXPECT_TRUE(CheckJobOptions(job, volumes, kJobPasswordOptions | kJobShrinkOptions).ok());
}

TEST(JobOptionCheck, IdentifierTakesAtMostFifteenBytes) {
    const FixedVolumeTable volumes({"/"});
    struct Case {
        std::string identifier;
        bool accepted;
    };
    const std::string a2 = "\xC3\x84";
    const std::string smile = "\xF0\x9F\x98\x80";
    // Sixteen bytes is the first length refused. Fifteen single bytes pass. Seven two-byte
    // sequences plus x make fifteen; eight make sixteen. abc plus three four-byte sequences make
    // fifteen; abcd plus the same make sixteen.
    const Case cases[] = {
        {"0123456789abcde", true},
        {"0123456789abcdef", false},
        {a2 + a2 + a2 + a2 + a2 + a2 + a2 + "x", true},
        {a2 + a2 + a2 + a2 + a2 + a2 + a2 + a2, false},
        {"abc" + smile + smile + smile, true},
        {"abcd" + smile + smile + smile, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        CJob job = MakeJob(JobOperation::ENCRYPT);
        job.identifier = c.identifier;
        const CJobMessage message = CheckJobOptions(job, volumes);
        EXPECT_EQ(message.ok(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(message.code, JobMessageCode::kIdentifierTooLong);
            EXPECT_EQ(message.subjects, std::vector<std::string>{c.identifier});
        }
    }
}

}  // namespace
}  // namespace kv
