#pragma once
// CJobMessage is a refusal or error of the core as a code with its subjects
// (the paths, filter or identifier it names), so that each front end builds
// the sentence in its own language: the command line and the job list's
// stored texts in English (EnglishJobMessage), the desktop program through
// its translations. A plain value; thread-safe as any value is.

#include <string>
#include <vector>

namespace kv {

enum class JobMessageCode {
    kNone,
    // Outputs and sources. Subjects: the output, then the source.
    kTargetIsSource,
    kTargetInsideSource,
    kSourceInsideTarget,
    kBackupIsSource,
    kBackupInsideSource,
    kSourceInsideBackup,
    // The backup drive is the drive of a path the job changes. No subjects.
    kBackupOnSameDrive,
    // The COPY or MOVE target folder lies in a source. No subjects.
    kTargetInSourceFolder,
    // Subject: the filter text.
    kFilterHasNoPattern,
    // Subject: the identifier.
    kIdentifierTooLong,
    // The password cannot be kept in the job list. No subjects.
    kPasswordHasNul,
    kPasswordNotUtf8,
    // Options under which the job would change nothing. No subjects.
    kNothingToRename,           // neither files nor folders are renamed
    kNoNamePartChanged,         // neither the name nor the extension changes
    kSourceFoldersNeedFolders,  // the selected folders are renamed, no other folder
    kReferenceUnused,           // every name is renamed and no template uses the reference
    kNothingToShrink,           // neither kind of single-path folder is shrunk
    kShrinkConflictsUnused,     // conflicts resolved for lifted files, but no file is lifted
    // Verification after copy on a job that writes no file data. No subjects.
    kVerifyWritesNothing,
    // The Trash was asked for by a job that deletes and replaces nothing.
    // Subject: the operation's name.
    kTrashDeletesNothing,
};

struct CJobMessage {
    JobMessageCode code = JobMessageCode::kNone;
    std::vector<std::string> subjects;

    bool ok() const { return code == JobMessageCode::kNone; }
};

// The longest identifier, in bytes of UTF-8: the encrypted-file header has
// room for 15 and a terminating zero.
constexpr size_t kMaxIdentifierBytes = 15;

// The message as an English sentence, empty for kNone.
std::string EnglishJobMessage(const CJobMessage& message);

}  // namespace kv
