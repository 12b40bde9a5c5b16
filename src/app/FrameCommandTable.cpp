/*
 * Holds every main-window command as a row of one constant FrameCommand array, read in order
 * through All and looked up by id through Find. Rows give their fields by position, so a row may
 * stop after its id and text and take the struct's defaults: no key, no key label, no tooltip, no
 * icon, not checkable. That is why the switch rows write nullptr and -1 explicitly before true.
 * Two rows have a null text and carry only the Delete and Shift+Delete keys, which the two Delete
 * menu entries show as a label without binding.
 */
#include "app/FrameCommandTable.h"

#include <QCoreApplication>
#include <QKeyCombination>

#include "app/AppIcons.h"
#include "jobs/JobTypes.h"

namespace kv::app {

namespace {

// Only marks the text for the translation tools and yields it unchanged. The context must equal
// the window's class name with its namespace, or the window finds no translation when it makes the
// action.
#define KV_FRAME_TEXT(text) QT_TRANSLATE_NOOP("kv::app::CKestrovaneFrame", text)

// Qt::CTRL | key builds a QKeyCombination, and toCombined packs modifier and key into the single
// int that the key field holds. Both helpers are constexpr, so the whole table is built at compile
// time.
constexpr int Ctrl(Qt::Key key) {
    return (Qt::CTRL | key).toCombined();
}
// For a key without a modifier, such as F5, F1 or Delete.
constexpr int Plain(Qt::Key key) {
    return QKeyCombination(key).toCombined();
}

// clang-format off
constexpr FrameCommand kCommands[] = {
    // Job
    {kCmdStart, KV_FRAME_TEXT("&Start"), Ctrl(Qt::Key_S), nullptr,
     KV_FRAME_TEXT("Start the selected job."), CAppIcons::kStart},
    {kCmdPause, KV_FRAME_TEXT("&Pause"), Ctrl(Qt::Key_P), nullptr,
     KV_FRAME_TEXT("Pause the selected job."), CAppIcons::kPause},
    {kCmdRestart, KV_FRAME_TEXT("&Restart")},
    {kCmdDrivers, KV_FRAME_TEXT("Dri&vers...")},
    {kCmdMoveUp, KV_FRAME_TEXT("Move &Up"), Ctrl(Qt::Key_Up)},
    {kCmdMoveDown, KV_FRAME_TEXT("Move Do&wn"), Ctrl(Qt::Key_Down)},
    {kCmdLocateSource, KV_FRAME_TEXT("&Locate Source")},
    {kCmdDeleteJob, KV_FRAME_TEXT("&Delete..."), 0, KV_FRAME_TEXT("Delete")},
    {kCmdProperties, KV_FRAME_TEXT("Propert&ies...")},
    {kCmdShowErrors, KV_FRAME_TEXT("Show &Errors..."), 0, nullptr,
     KV_FRAME_TEXT("Show the items that failed in the selected job's latest run.")},
    // Answers the conflicts a job set aside for the user.
    {kCmdResolveConflicts, KV_FRAME_TEXT("Resolve &Conflicts...")},
    // Puts back what a rename, name encryption, shrink or move job changed.
    {kCmdUndo, KV_FRAME_TEXT("U&ndo"), 0, nullptr,
     KV_FRAME_TEXT("Put back the names and places that the selected job changed.")},
    {kCmdRefresh, KV_FRAME_TEXT("&Refresh"), Plain(Qt::Key_F5)},
    {kCmdExit, KV_FRAME_TEXT("E&xit")},

    // Edit
    {kCmdCut, KV_FRAME_TEXT("Cu&t"), Ctrl(Qt::Key_X), nullptr,
     KV_FRAME_TEXT("Cut the selected folders and files to the clipboard. If you want to move "
                   "items, please perform cut on desired files, then select the target path and "
                   "paste."), CAppIcons::OperationId(JobOperation::MOVE)},
    {kCmdCopy, KV_FRAME_TEXT("&Copy"), Ctrl(Qt::Key_C), nullptr,
     KV_FRAME_TEXT("Copy the selected folders and files to the clipboard. If you want to copy "
                   "items, please perform copy on desired files, then select the target path "
                   "and paste."), CAppIcons::OperationId(JobOperation::COPY)},
    {kCmdPaste, KV_FRAME_TEXT("&Paste..."), Ctrl(Qt::Key_V), nullptr,
     KV_FRAME_TEXT("Paste the folders and files in clipboard to the selected folder. It will "
                   "create a copy job or move job according to the previous operations."),
     CAppIcons::kPaste},
    {kCmdDeleteItems, KV_FRAME_TEXT("&Delete..."), 0, KV_FRAME_TEXT("Delete"),
     KV_FRAME_TEXT("Delete the selected folders and files."),
     CAppIcons::OperationId(JobOperation::DELETE)},
    {kCmdClean, KV_FRAME_TEXT("Delete Empty &Folders..."), 0, nullptr,
     KV_FRAME_TEXT("Clean empty folders. Empty folder: folder without files or folders."),
     CAppIcons::OperationId(JobOperation::CLEAN)},
    {kCmdShrink, KV_FRAME_TEXT("&Shrink Folders..."), 0, nullptr,
     KV_FRAME_TEXT("Shrink single path folders. You can delete the folders with only a single "
                   "file or delete the foldlers which are the only sub folder under a folder."),
     CAppIcons::OperationId(JobOperation::SHRINK)},
    {kCmdRename, KV_FRAME_TEXT("&Rename..."), 0, nullptr,
     KV_FRAME_TEXT("Rename the selected folders and files recursively. You can choose to rename "
                   "only files or only folders. You can also specify the numbering schema."),
     CAppIcons::OperationId(JobOperation::RENAME)},
    {kCmdEncrypt, KV_FRAME_TEXT("&Encrypt..."), 0, nullptr,
     KV_FRAME_TEXT("Encrypt files in the selected folders and its sub folders."),
     CAppIcons::OperationId(JobOperation::ENCRYPT)},
    {kCmdDecrypt, KV_FRAME_TEXT("Decr&ypt..."), 0, nullptr,
     KV_FRAME_TEXT("Decrypt files in the selected folders and its sub folders."),
     CAppIcons::OperationId(JobOperation::DECRYPT)},
    {kCmdCompress, KV_FRAME_TEXT("Co&mpress..."), 0, nullptr,
     KV_FRAME_TEXT("Create archive from the selected folders and files recursively. You can "
                   "specify from which folder level to create the archive files for each sub "
                   "folders. You can also specify each archive file size to create multiple "
                   "files if a single folder is too large."),
     CAppIcons::OperationId(JobOperation::COMPRESS)},
    {kCmdDecompress, KV_FRAME_TEXT("Dec&ompress..."), 0, nullptr,
     KV_FRAME_TEXT("Decompress the archive files in the selected folders and sub folders. The "
                   "target folder for each archive is the same folder as the archive file."),
     CAppIcons::OperationId(JobOperation::DECOMPRESS)},
    {kCmdEncryptName, KV_FRAME_TEXT("Encrypt File &Name..."), 0, nullptr,
     KV_FRAME_TEXT("Encrypt the name of the files and folders in the selected folders and its "
                   "sub folders."), CAppIcons::OperationId(JobOperation::ENCRYPTNAME)},
    {kCmdDecryptName, KV_FRAME_TEXT("Decrypt File N&ame..."), 0, nullptr,
     KV_FRAME_TEXT("Decrypt the file names of files and folders in the selected folders and "
                   "its sub folders."), CAppIcons::OperationId(JobOperation::DECRYPTNAME)},
    {kCmdDeleteKey, nullptr, Plain(Qt::Key_Delete)},
    {kCmdDeletePermanentlyKey, nullptr, (Qt::SHIFT | Qt::Key_Delete).toCombined()},

    // View
    {kCmdToggleMenu, KV_FRAME_TEXT("&Menu"), Ctrl(Qt::Key_M), nullptr, nullptr, -1, true},
    {kCmdToggleToolBar, KV_FRAME_TEXT("&Toolbar"), Ctrl(Qt::Key_T), nullptr, nullptr, -1, true},
    {kCmdToggleStatus, KV_FRAME_TEXT("&Status"), Ctrl(Qt::Key_B), nullptr, nullptr, -1, true},
    {kCmdShowCheckbox, KV_FRAME_TEXT("Show Check&box"), 0, nullptr, nullptr, -1, true},
    {kCmdShowFiles, KV_FRAME_TEXT("Show &Files"), 0, nullptr, nullptr, -1, true},
    {kCmdClearSelection, KV_FRAME_TEXT("C&lear Selection")},

    // Help
    {kCmdAbout, KV_FRAME_TEXT("&About Quillhaven Kestrovane...")},

    // The address bar's own switch and the two help pages.
    {kCmdToggleAddressBar, KV_FRAME_TEXT("&Address Bar"), 0, nullptr, nullptr, -1, true},
    {kCmdTemplateHelp, KV_FRAME_TEXT("&Template Help..."), Plain(Qt::Key_F1), nullptr,
     KV_FRAME_TEXT("The rename templates: variables, counters, cases and examples.")},
    {kCmdUserGuide, KV_FRAME_TEXT("&User Guide"), 0, nullptr,
     KV_FRAME_TEXT("Open the user guide that came with the program.")},

    // View: the switch for desktop notifications about jobs
    {kCmdNotifications, KV_FRAME_TEXT("Desktop &Notifications"), 0, nullptr,
     KV_FRAME_TEXT("Tell the desktop when a job finishes, fails or waits for your decisions "
                   "while this window is not active."), -1, true},
};
// clang-format on

}  // namespace

// The array converts to a span over all its rows, so the window adds its actions in this order:
// Job, Edit, View and Help, then the address bar switch, the two help pages and the notifications
// switch.
std::span<const FrameCommand> CFrameCommandTable::All() {
    return kCommands;
}

// A linear scan that returns the first row with the id, or null when no row has it. Ids are not
// checked for uniqueness, so of two rows with one id only the earlier is ever returned.
const FrameCommand* CFrameCommandTable::Find(CommandId id) {
    for (const FrameCommand& command : kCommands)
        if (command.id == id) return &command;
    return nullptr;
}

}  // namespace kv::app
