#pragma once
// The main window's seven view switches (menu bar, status bar, toolbar,
// folder-tree check boxes and files, the splitter's first-pane extent and
// whether that pane is collapsed) with their defaults, and their load and
// save through the settings store under the names "ShowMenu",
// "ShowToolBar", "ShowStatus", "FolderViewPos", "FolderViewShrinked",
// "ShowCheckbox" and "ShowFiles"; the address bar's own switch,
// "ShowAddressBar" (on by default, so a settings file without it keeps the
// bar shown); and whether desktop notifications are sent ("Notifications").
// A missing value leaves its field as it is.
// A plain record; not thread-safe.

#include <cstdint>

namespace kv {
class ISettingsStore;
}

namespace kv::app {

struct CKestrovaneFrameContext {
    int32_t showMenu = 1;
    int32_t showStatus = 1;
    int32_t showToolBar = 1;
    int32_t showCheckbox = 1;
    int32_t showFiles = 0;
    int32_t folderViewPos = 250;
    int32_t folderViewShrinked = 0;
    int32_t showAddressBar = 1;
    // Desktop notifications about jobs that ended while the window was not
    // active.
    int32_t notifications = 1;

    void Load(const ISettingsStore& settings);
    // False when a value could not be written.
    bool Save(ISettingsStore& settings) const;
};

}  // namespace kv::app
