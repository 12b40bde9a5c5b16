#pragma once
// FolderListing is what CFolderLister hands back for one folder: the entries
// the tree shows, already sorted (folders first, then by name in the natural
// order of the user's locale) and with encrypted names shown in plain where
// the password is known, plus how many entries were left out and why the
// folder could not be read. Plain data; one thread at a time.

#include <QString>
#include <string>
#include <vector>

#include "platform/Status.h"

namespace kv::app {

// One entry of a listed folder.
struct FolderEntry {
    std::string name;  // as stored on disk
    QString display;   // what the tree shows (the plain name when decrypted)
    bool isFolder = false;
    // A folder that holds folders, so the tree offers to expand it. Always
    // true while files are shown: then every folder may hold something.
    bool hasSubfolders = false;
    // The name is encrypted under a password the store does not know yet:
    // the user interface thread asks for it.
    bool needsPrompt = false;
};

struct FolderListing {
    int ticket = -1;     // as CFolderLister::List returned it
    std::string folder;  // the listed folder's path
    Status status;       // failure: the folder could not be listed
    std::vector<FolderEntry> entries;
    int hiddenEntries = 0;  // files left out while files are not shown
};

}  // namespace kv::app
