#pragma once
// CAppIcons draws the program's own icons: one per job operation (COPY ...
// DECRYPTNAME, in operation order) for the job list and the toolbar, the
// Paste, Start and Pause buttons, and the application icon. Each icon is
// painted with vector shapes at 16, 24, 32 and 48 pixels, so it stays sharp
// at small sizes and on high-resolution screens. Needs a QGuiApplication;
// GUI thread only.

#include <QIcon>

#include "jobs/JobTypes.h"

namespace kv::app {

class CAppIcons {
  public:
    enum Extra { kPaste = 100, kStart, kPause, kApplication };

    // The icon of an operation; values outside the known operations give the
    // COPY icon.
    static QIcon Operation(JobOperation operation);
    // An Extra icon, or the icon of the operation with that number.
    static QIcon Get(int which);
    // The warning sign of a job that finished with errors: the theme's
    // "dialog-warning", else the style's own.
    static QIcon Warning();
    // The id Get takes for an operation's icon.
    static constexpr int OperationId(JobOperation operation) { return static_cast<int>(operation); }
};

}  // namespace kv::app
