#pragma once
// AddOptions are the options of `kestrovane-cli add` as the command line
// gives them; BuildJob turns them into a job, or refuses them with a
// UsageError worded after the command line. Single-threaded.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/PasswordSource.h"
#include "jobs/Job.h"

namespace kv::cli {

class COpenJobList;

struct AddOptions {
    std::string operation;
    std::vector<std::string> sources;
    std::string target, filter, backup;
    bool noFiles = false, noSubfolders = false, resolveConflicts = false;  // shrink
    bool sync = false, noAbort = false, isNew = false, run = false;
    // rename
    std::optional<std::string> nameTemplate, extTemplate, reference, numbering;
    bool keepName = false, noRenameFiles = false, renameFolders = false,
         renameSourceFolders = false, renameUnmatched = false, noResolveConflicts = false,
         preview = false;
    // compress, decompress
    std::optional<int32_t> level, sizeMB;
    bool noRootFolder = false, encrypt = false, rootFolder = false, withPassword = false;
    PasswordOptions password;  // --password-file
    // encrypt, decrypt, encrypt-name, decrypt-name
    std::optional<std::string> identifier;
    // encrypt-name, decrypt-name (besides --rename-folders,
    // --rename-source-folders and --resolve-conflicts)
    bool noRenameFolders = false;
    bool unverified = false;  // decrypt-name
    // copy, move: add (and run) even when the writes do not fit
    bool noSpaceCheck = false;
    // copy, move, compress, decompress: read every written file back and
    // compare it with its source
    bool verify = false;
    // delete, and copy or move (synchronisation deletions, replaced files):
    // into the Trash instead of destroying
    bool trash = false;
    // copy, move, decompress: what to do with an output that exists
    std::optional<std::string> onConflict;
    // rename: the order of numbering, and whether it is turned around
    std::optional<std::string> order;
    bool descending = false;
    // encrypt, encrypt-name: the format written ("1" the older one, "2" the
    // authenticated default)
    std::optional<std::string> format;
    // decrypt, decrypt-name: read and authenticate everything, write nothing
    bool check = false;
    // compress with --encrypt: "aes" (the default) or "zipcrypto"
    std::optional<std::string> zipEncryption;
};

// The job `add` describes, checked by the one option check and with its
// password read last; a UsageError when the options do not make a job.
std::unique_ptr<CJob> BuildJob(COpenJobList& session, const AddOptions& o);

}  // namespace kv::cli
