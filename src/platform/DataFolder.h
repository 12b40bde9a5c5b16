#pragma once
// Where the job catalogue and the work-queue files live: the folder
// "Kestrovane" beside the executable when it exists (a portable install),
// else $XDG_DATA_HOME/Kestrovane (default ~/.local/share/Kestrovane),
// created with mode 0700 because the files hold protected passwords.
// Thread-safe.

#include <string>

#include "platform/FileSystem.h"

namespace kv {

// Picks (and creates when needed) the data folder; "" when none can be made.
std::string ChooseDataFolder(IFileSystem& fs);
// Creates folder (with parents) and restricts it to its owner.
Status PrepareDataFolder(IFileSystem& fs, const std::string& folder);

}  // namespace kv
