#pragma once
// CJobMessageText words the core's refusals (a code with its subjects) in
// the user's language through Qt's translations: the job wizard shows them
// on its pages, and the main window's message boxes through CQtPrompter.
// The core's English wording (EnglishJobMessage) serves the command line
// and the texts the job list stores. GUI thread only (translators are read
// on it).

#include <QCoreApplication>
#include <QString>

#include "jobs/JobMessage.h"

namespace kv::app {

class CJobMessageText {
    Q_DECLARE_TR_FUNCTIONS(JobMessageText)

  public:
    // The sentence of `message`; empty for kNone.
    static QString Text(const CJobMessage& message);
};

}  // namespace kv::app
