/*
 * Saves and restores the window's view switches and folder-view settings in a settings store, as
 * one number per named field. Load changes only the fields that have a stored number, and Save
 * writes every field, even after a write has failed.
 */
#include "app/KestrovaneFrameContext.h"

#include "platform/SettingsStore.h"

namespace kv::app {

namespace {

// A missing or unreadable entry leaves *field as it was.
void ReadInto(const ISettingsStore& settings, const char* name, int32_t* field) {
    if (std::optional<int32_t> value = settings.ReadNumber(name)) *field = *value;
}

}  // namespace

void CKestrovaneFrameContext::Load(const ISettingsStore& settings) {
    ReadInto(settings, "ShowMenu", &showMenu);
    ReadInto(settings, "ShowToolBar", &showToolBar);
    ReadInto(settings, "ShowStatus", &showStatus);
    ReadInto(settings, "FolderViewPos", &folderViewPos);
    ReadInto(settings, "FolderViewShrinked", &folderViewShrinked);
    ReadInto(settings, "ShowCheckbox", &showCheckbox);
    ReadInto(settings, "ShowFiles", &showFiles);
    ReadInto(settings, "ShowAddressBar", &showAddressBar);
    ReadInto(settings, "Notifications", &notifications);
}

bool CKestrovaneFrameContext::Save(ISettingsStore& settings) const {
    bool ok = settings.WriteNumber("ShowMenu", showMenu);
    // The write stands before `&& ok` so that it still runs after an earlier failure; ok stays
    // false once any write fails.
    ok = settings.WriteNumber("ShowToolBar", showToolBar) && ok;
    ok = settings.WriteNumber("ShowStatus", showStatus) && ok;
    ok = settings.WriteNumber("FolderViewPos", folderViewPos) && ok;
    ok = settings.WriteNumber("FolderViewShrinked", folderViewShrinked) && ok;
    ok = settings.WriteNumber("ShowCheckbox", showCheckbox) && ok;
    ok = settings.WriteNumber("ShowFiles", showFiles) && ok;
    ok = settings.WriteNumber("ShowAddressBar", showAddressBar) && ok;
    ok = settings.WriteNumber("Notifications", notifications) && ok;
    return ok;
}

}  // namespace kv::app
