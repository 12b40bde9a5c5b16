#pragma once
// The core's English texts in the user's language. The core formats the job
// list's cells with its string table and asks its questions in English; the
// GUI translates them at its edge with the English text as the key: the
// string table once at start-up (InstallCoreTranslations), questions and
// messages when they are shown (CoreText). A text without a translation
// (a message naming a path, for instance) stays as it is. Refusals that the
// core hands over as a code with subjects (CJobMessage) are worded by
// CJobMessageText in app/dialogs, which the wizard uses too.
//
// GUI thread only (translators are read on it); InstallCoreTranslations must
// run before a job worker starts.

#include <QString>
#include <string_view>

namespace kv::app {

// The translation of a question or message of the job list.
QString CoreText(std::string_view english);
// The translation of a text of the core's string table.
QString StringTableText(std::string_view english);
// Hands the string-table translations to the core (see SetStringTranslator).
void InstallCoreTranslations();

}  // namespace kv::app
