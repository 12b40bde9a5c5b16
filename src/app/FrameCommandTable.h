#pragma once
// CFrameCommandTable describes every command of the main window in one row:
// its id, its menu text, its key, a key named in the menu but bound to
// another command, its tooltip, its icon and whether it is a switch. The
// window makes its actions from these rows; what a command does stays with
// the window. The texts are source texts of the window's translation
// context (kv::app::CKestrovaneFrame), translated when the action is made.
// Constant data; thread-safe.

#include <span>

#include "app/CommandIds.h"

namespace kv::app {

struct FrameCommand {
    CommandId id;
    const char* text;  // null: no text (a key only)
    int key = 0;       // QKeyCombination::toCombined(); 0: none
    // Shown after a tab in the menu without binding it (the Delete key
    // belongs to kCmdDeleteKey, which picks the job or the items).
    const char* keyLabel = nullptr;
    const char* toolTip = nullptr;  // null: the text, as Qt shows it
    int icon = -1;                  // a CAppIcons id; -1: none
    bool checkable = false;
};

class CFrameCommandTable {
  public:
    // Every command, in the order the window adds them.
    static std::span<const FrameCommand> All();
    // The row of id, or null.
    static const FrameCommand* Find(CommandId id);
};

}  // namespace kv::app
