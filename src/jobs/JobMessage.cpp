/*
 * Turns a CJobMessage into one English sentence by switching on its code. Subjects are fetched
 * through Subject, so a message with fewer subjects than its code names still yields a sentence,
 * with empty text where a subject is missing. The six output-and-source codes share
 * OutputMeetsSource, which takes the output's label and a relation number; every other code has
 * its own fixed or one-subject sentence.
 */
#include "jobs/JobMessage.h"

namespace kv {

namespace {

// Returns a reference either into the message or to a function-local static empty string. The
// static keeps the returned reference valid after the call, and no string is copied for an index
// past the end.
const std::string& Subject(const CJobMessage& message, size_t index) {
    static const std::string kNothing;
    return index < message.subjects.size() ? message.subjects[index] : kNothing;
}

std::string OutputMeetsSource(const char* what, const CJobMessage& m, int relation) {
    const std::string& output = Subject(m, 0);
    const std::string& source = Subject(m, 1);
    switch (relation) {
        case 0:
            return std::string(what) + " " + output + " is the source " + source +
                   " itself: the job would overwrite or delete the files it works on.";
        case 1:
            return std::string(what) + " " + output + " lies inside the source " + source +
                   ": the job would work on its own output again and again.";
        // Relation 2, and any other number, lands here. This sentence names only the output path
        // and leaves out the `what` label.
        default:
            return "The source " + source + " lies inside " + output +
                   ", where the job writes: the job would overwrite or delete its own source.";
    }
}

}  // namespace

// Each enumerator has a case that returns, so the return after the switch is reached only for a
// value outside the enumeration, such as one cast from an integer. It gives empty text, as kNone
// does.
std::string EnglishJobMessage(const CJobMessage& m) {
    switch (m.code) {
        case JobMessageCode::kNone:
            return {};
        case JobMessageCode::kTargetIsSource:
            return OutputMeetsSource("The target", m, 0);
        case JobMessageCode::kTargetInsideSource:
            return OutputMeetsSource("The target", m, 1);
        case JobMessageCode::kSourceInsideTarget:
            return OutputMeetsSource("The target", m, 2);
        case JobMessageCode::kBackupIsSource:
            return OutputMeetsSource("The backup copy", m, 0);
        case JobMessageCode::kBackupInsideSource:
            return OutputMeetsSource("The backup copy", m, 1);
        case JobMessageCode::kSourceInsideBackup:
            return OutputMeetsSource("The backup copy", m, 2);
        case JobMessageCode::kBackupOnSameDrive:
            return "Invalid backup driver. Cannot at the same driver as target path.";
        case JobMessageCode::kTargetInSourceFolder:
            return "Invalid target path. Cannot copy to the source folder or its sub folders.";
        case JobMessageCode::kFilterHasNoPattern:
            // Subject 0 is the filter text, quoted as the user typed it. For example, a filter of
            // " ; " gives: The filter " ; " has no pattern.
            return "The filter \"" + Subject(m, 0) +
                   "\" has no pattern. Give at least one pattern, such as *.txt, or no filter.";
        case JobMessageCode::kIdentifierTooLong:
            return "The identifier \"" + Subject(m, 0) +
                   "\" is longer than 15 bytes of UTF-8 (a character outside ASCII takes 2 to "
                   "4 of them).";
        case JobMessageCode::kPasswordHasNul:
            return "The password holds a NUL byte, which the job list cannot keep: use a "
                   "password without it";
        case JobMessageCode::kPasswordNotUtf8:
            return "The password is not UTF-8 text (is the password file in another encoding, "
                   "such as Latin-1?), so the job list cannot keep it: save the password as UTF-8";
        case JobMessageCode::kNothingToRename:
            return "Neither files nor folders are renamed: the job would change nothing.";
        case JobMessageCode::kNoNamePartChanged:
            return "Neither the name nor the extension changes: the job would change nothing.";
        case JobMessageCode::kSourceFoldersNeedFolders:
            return "The selected folders are renamed only together with the folders inside "
                   "them: rename folders too.";
        case JobMessageCode::kReferenceUnused:
            return "Every name is renamed and no template uses a piece of the reference, so the "
                   "reference changes nothing.";
        case JobMessageCode::kNothingToShrink:
            return "Neither kind of folder is shrunk: the job would change nothing.";
        case JobMessageCode::kShrinkConflictsUnused:
            return "Conflicts are resolved for the files that shrink lifts, and no file is "
                   "lifted.";
        case JobMessageCode::kVerifyWritesNothing:
            return "Only Copy, Move, Compress and Decompress write copies that can be verified: "
                   "this job writes none (Encrypt and Decrypt rewrite files in place and are not "
                   "verified either).";
        case JobMessageCode::kTrashDeletesNothing:
            // Subject 0 is the operation's name, so a RENAME job reads "A RENAME job deletes and
            // replaces nothing, ...".
            return "A " + Subject(m, 0) +
                   " job deletes and replaces nothing, so nothing could go to the Trash: the "
                   "Trash is for DELETE, and for COPY or MOVE with synchronisation or "
                   "replacing files.";
    }
    return {};
}

}  // namespace kv
