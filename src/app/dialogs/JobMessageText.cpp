/*
 * Maps each job message code to one translated sentence, filling %1 and %2 from the message's
 * subjects by position. For the overlap checks, subject 0 is the folder written to and subject 1
 * the source; the filter and identifier messages use subject 0 alone. Codes without subjects
 * return fixed text, and kNone returns an empty string.
 */
#include "app/dialogs/JobMessageText.h"

namespace kv::app {

namespace {

// A missing subject gives an empty QString, so a message with too few subjects still formats, with
// blanks in place of %1 or %2.
QString Subject(const CJobMessage& message, size_t index) {
    return index < message.subjects.size() ? QString::fromStdString(message.subjects[index])
                                           : QString();
}

}  // namespace

QString CJobMessageText::Text(const CJobMessage& m) {
    // Outputs and sources: %1 is the output, %2 the source.
    const QString output = Subject(m, 0);
    const QString source = Subject(m, 1);
    // Each case returns directly, so no case falls into the next except the two that share one
    // sentence.
    switch (m.code) {
        case JobMessageCode::kNone:
            return {};
        case JobMessageCode::kTargetIsSource:
            return tr("The target %1 is the source %2 itself: the job would overwrite or delete "
                      "the files it works on.")
                .arg(output, source);
        case JobMessageCode::kTargetInsideSource:
            return tr("The target %1 lies inside the source %2: the job would work on its own "
                      "output again and again.")
                .arg(output, source);
        case JobMessageCode::kSourceInsideTarget:
        // Two codes share one sentence. Its %2 comes before %1 in the text, but arg() fills the
        // placeholders by number, not by position, so the output still goes to %1.
        case JobMessageCode::kSourceInsideBackup:
            //: %1 is the folder the job writes into, %2 the source inside it.
            return tr("The source %2 lies inside %1, where the job writes: the job would "
                      "overwrite or delete its own source.")
                .arg(output, source);
        case JobMessageCode::kBackupIsSource:
            return tr("The backup copy %1 is the source %2 itself: the job would overwrite or "
                      "delete the files it works on.")
                .arg(output, source);
        case JobMessageCode::kBackupInsideSource:
            return tr("The backup copy %1 lies inside the source %2: the job would work on its "
                      "own output again and again.")
                .arg(output, source);
        case JobMessageCode::kBackupOnSameDrive:
            // This code and the next have no subjects and use fixed sentences.
            return tr("Invalid backup driver. Cannot at the same driver as target path.");
        case JobMessageCode::kTargetInSourceFolder:
            return tr("Invalid target path. Cannot copy to the source folder or its sub folders.");
        case JobMessageCode::kFilterHasNoPattern:
            return tr("The filter \"%1\" has no pattern. Give at least one pattern, such as "
                      "*.txt, or no filter.")
                .arg(Subject(m, 0));
        case JobMessageCode::kIdentifierTooLong:
            // The limit counts UTF-8 bytes, not characters: eight two-byte characters make 16
            // bytes and are already too long.
            return tr("The identifier \"%1\" is longer than 15 bytes of UTF-8 (a character "
                      "outside ASCII takes 2 to 4 of them).")
                .arg(Subject(m, 0));
        case JobMessageCode::kPasswordHasNul:
            return tr(
                "The password holds a NUL character, which the job list cannot keep. "
                "Please enter a password without it.");
        case JobMessageCode::kPasswordNotUtf8:
            return tr("The password is not valid text, so the job list cannot keep it.");
        case JobMessageCode::kNothingToRename:
            return tr("Neither files nor folders are renamed: the job would change nothing.");
        case JobMessageCode::kNoNamePartChanged:
            return tr(
                "Neither the name nor the extension changes: the job would change "
                "nothing.");
        case JobMessageCode::kSourceFoldersNeedFolders:
            return tr(
                "The selected folders are renamed only together with the folders inside "
                "them: rename folders too.");
        case JobMessageCode::kReferenceUnused:
            return tr(
                "Every name is renamed and no template uses a piece of the reference, so "
                "the reference changes nothing.");
        case JobMessageCode::kNothingToShrink:
            return tr("Neither kind of folder is shrunk: the job would change nothing.");
        case JobMessageCode::kShrinkConflictsUnused:
            return tr(
                "Conflicts are resolved for the files that shrink lifts, and no file is "
                "lifted.");
        case JobMessageCode::kVerifyWritesNothing:
            return tr(
                "Only Copy, Move, Compress and Decompress write copies that can be verified: "
                "this job writes none.");
        case JobMessageCode::kTrashDeletesNothing:
            return tr(
                "This job deletes and replaces nothing, so nothing could go to the Trash: "
                "the Trash is for Delete, and for Copy or Move with synchronisation or "
                "replacing files.");
    }
    // Reached only by a value that matches no case; it returns an empty string, as kNone does.
    return {};
}

}  // namespace kv::app
