/*
 * Translates the core's English texts through Qt's translator under two contexts, one for the job
 * list's questions and messages and one for the string table, with the English text itself as the
 * lookup key. CoreText and StringTableText each wrap Translate with their own context.
 * InstallCoreTranslations hands the core a callback, so the string table's texts pass through
 * StringTableText. The kCoreTexts array is never read: its QT_TRANSLATE_NOOP entries only let the
 * translation tools extract those texts under the right context.
 */
#include "app/CoreText.h"

#include <QCoreApplication>
#include <string>

#include "jobs/StringTable.h"

namespace kv::app {

namespace {

// These must match the contexts named in the QT_TRANSLATE_NOOP entries below; a lookup under any
// other context finds no translation and gets the English text back.
constexpr char kMessagesContext[] = "JobMessages";
constexpr char kStringTableContext[] = "StringTable";

// QCoreApplication::translate takes a NUL-terminated key, which a string_view need not be, so the
// text is copied into a std::string first. When no installed translation has the key, translate
// returns the source text, so untranslated texts, such as messages naming a path, pass through
// unchanged.
QString Translate(const char* context, std::string_view english) {
    const std::string key(english);
    return QCoreApplication::translate(context, key.c_str());
}

// The texts that reach the GUI from the core, listed so that the translation
// tools find them.
[[maybe_unused]] constexpr const char* kCoreTexts[] = {
    QT_TRANSLATE_NOOP("JobMessages",
                      "The selected job has been finished. Are you sure that you want to "
                      "restart the job?"),
    QT_TRANSLATE_NOOP("JobMessages", "Are you sure that you want to restart the job?"),
    QT_TRANSLATE_NOOP("JobMessages", "Are you sure that you want to delete the selected job?"),
    QT_TRANSLATE_NOOP("JobMessages",
                      "The job is running. Cannot change drivers. Please pause and the job and "
                      "try again."),
    QT_TRANSLATE_NOOP("JobMessages",
                      "Invalid backup driver. Cannot at the same driver as target path."),
    QT_TRANSLATE_NOOP("JobMessages",
                      "Invalid target path. Cannot copy to the source folder or its sub folders."),
    QT_TRANSLATE_NOOP("StringTable", "Source path"),
    QT_TRANSLATE_NOOP("StringTable", "Target path"),
    QT_TRANSLATE_NOOP("StringTable", "Backup driver"),
    QT_TRANSLATE_NOOP("StringTable", "Finished Files"),
    QT_TRANSLATE_NOOP("StringTable", "Time left"),
    QT_TRANSLATE_NOOP("StringTable", "Percent"),
    QT_TRANSLATE_NOOP("StringTable", "Completed size"),
    QT_TRANSLATE_NOOP("StringTable", "Status"),
    QT_TRANSLATE_NOOP("StringTable", "New"),
    QT_TRANSLATE_NOOP("StringTable", "Scheduled"),
    QT_TRANSLATE_NOOP("StringTable", "Finished"),
    QT_TRANSLATE_NOOP("StringTable", "Failed"),
    QT_TRANSLATE_NOOP("StringTable", "Paused"),
    QT_TRANSLATE_NOOP("StringTable", "Running"),
    QT_TRANSLATE_NOOP("StringTable", "Total size"),
    QT_TRANSLATE_NOOP("StringTable", "Copy"),
    QT_TRANSLATE_NOOP("StringTable", "Move"),
    QT_TRANSLATE_NOOP("StringTable", "Delete"),
    QT_TRANSLATE_NOOP("StringTable", "Total %d files or folders."),
    QT_TRANSLATE_NOOP("StringTable", "%d sec"),
    QT_TRANSLATE_NOOP("StringTable", "%d min"),
    QT_TRANSLATE_NOOP("StringTable", "%d min %d sec"),
    QT_TRANSLATE_NOOP("StringTable", "%s %d files, %d folders"),
    QT_TRANSLATE_NOOP("StringTable", "Last file"),
    QT_TRANSLATE_NOOP("StringTable", "Last error"),
    QT_TRANSLATE_NOOP("StringTable", "%s %d files, %d folders; %d errors"),
    QT_TRANSLATE_NOOP("StringTable", "%s %d files, %d folders; Delete %d files, %d folders"),
    QT_TRANSLATE_NOOP("StringTable", "Calculating total size..."),
    QT_TRANSLATE_NOOP("StringTable", "Clean"),
    QT_TRANSLATE_NOOP("StringTable", "Processed / Total Files"),
    QT_TRANSLATE_NOOP("StringTable", "%d / %d"),
    QT_TRANSLATE_NOOP("StringTable", "Shrink"),
    QT_TRANSLATE_NOOP("StringTable", "Encrypt"),
    QT_TRANSLATE_NOOP("StringTable", "Decrypt"),
    QT_TRANSLATE_NOOP("StringTable", "Rename"),
    QT_TRANSLATE_NOOP("StringTable",
                      "%s %d files, %d folders; Delete %d files, %d folders; %d errors"),
    QT_TRANSLATE_NOOP("StringTable", "Compress"),
    QT_TRANSLATE_NOOP("StringTable", "Decompress"),
    QT_TRANSLATE_NOOP("StringTable", "%s %d files"),
    QT_TRANSLATE_NOOP("StringTable", "Encrypt File Name"),
    QT_TRANSLATE_NOOP("StringTable", "Decrypt File Name"),
    QT_TRANSLATE_NOOP("StringTable", "%d verified"),
    QT_TRANSLATE_NOOP("StringTable", "Finished with errors"),
    // The state of a job stopped with conflicts set aside for the user.
    QT_TRANSLATE_NOOP("StringTable", "%d decisions waiting"),
    QT_TRANSLATE_NOOP("StringTable", "1 decision waiting"),
    QT_TRANSLATE_NOOP("StringTable", "Undo"),
};

}  // namespace

// Questions and messages are looked up under the JobMessages context only, so a string-table text
// passed here finds no translation.
QString CoreText(std::string_view english) {
    return Translate(kMessagesContext, english);
}

QString StringTableText(std::string_view english) {
    return Translate(kStringTableContext, english);
}

// The core's translator receives an int, which the lambda ignores, and the English text; the
// English text alone picks the translation. The result goes back to the core as a UTF-8
// std::string through toStdString.
void InstallCoreTranslations() {
    SetStringTranslator(
        [](int, std::string_view english) { return StringTableText(english).toStdString(); });
}

}  // namespace kv::app
