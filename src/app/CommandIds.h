#pragma once
// The command ids of the main window's menus, toolbar, accelerators and the
// job list's shortcut menu. The numbers are kept stable so that every way of
// reaching a command (menu, toolbar button, key, shortcut menu) names the
// same action. Constants only; thread-safe.

namespace kv::app {

enum CommandId : int {
    kCmdStart = 40001,
    kCmdPause = 40002,
    kCmdPaste = 40003,
    kCmdCopy = 40004,
    kCmdCut = 40005,
    kCmdMoveUp = 40006,
    kCmdMoveDown = 40007,
    kCmdDeleteKey = 40008,  // the Delete key: job or items, by the active view
    kCmdDrivers = 40011,
    kCmdRefresh = 40012,
    kCmdDeleteJob = 40013,
    kCmdDeleteItems = 40014,
    kCmdClean = 40015,
    kCmdShrink = 40016,
    kCmdExit = 40017,
    kCmdLocateSource = 40019,
    kCmdToggleMenu = 40020,
    kCmdToggleToolBar = 40021,
    kCmdToggleStatus = 40022,
    kCmdProperties = 40023,
    kCmdEncrypt = 40024,
    kCmdDecrypt = 40025,
    kCmdRename = 40026,
    kCmdShowCheckbox = 40027,
    kCmdShowFiles = 40028,
    kCmdClearSelection = 40029,
    kCmdAbout = 40031,
    kCmdCompress = 40032,
    kCmdGo = 40033,
    kCmdDecompress = 40034,
    kCmdEncryptName = 40035,
    kCmdDecryptName = 40036,
    kCmdRestart = 40037,
    kCmdShowErrors = 40038,
    // Shift+Delete: a Delete job that does not use the Trash, after a question
    kCmdDeletePermanentlyKey = 40039,
    // Job > Resolve Conflicts...: answers a job's conflicts set aside.
    kCmdResolveConflicts = 40045,
    // Job > Undo: adds a job that puts back what the selected job changed.
    kCmdUndo = 40046,
    // Keyboard and help: View > Address Bar, Help > Template Help...,
    // Help > User Guide.
    kCmdToggleAddressBar = 40060,
    kCmdTemplateHelp = 40061,
    kCmdUserGuide = 40062,
    // View > Desktop Notifications: the switch for notifications about jobs.
    kCmdNotifications = 40071,
};

}  // namespace kv::app
