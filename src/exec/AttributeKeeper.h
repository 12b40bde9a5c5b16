#pragma once
// CAttributeKeeper gives the copies that COPY and MOVE make (files, folders
// and symbolic links, on the target and on the backup drive) the source's
// owner, group and extended attributes ("user." attributes, security
// labels, "trusted." attributes and POSIX ACLs, which Linux keeps as the
// "system.posix_acl_*" attributes), as far as the target and the running
// user allow. Owner and group come first: a change of owner drops a file's
// "security.capability", which is set afterwards. Attributes the copy has
// and the source lacks (stale ones of an earlier copy, ones inherited from
// the target folder) are taken off.
//
// What cannot be kept never fails the item: the data matters more. Instead
// the job's error list gets one note per place (the target or the backup
// folder), kind (attributes or ownership) and reason, naming everything
// that was not kept there, e.g. "Extended attributes (user.comment,
// system.posix_acl_access) could not be kept on /media/usb: the drive does
// not support them". A note that learns a new name is rewritten in place,
// and a resumed run continues the notes it finds in the list, so a job
// tells it once however often it is stopped.
//
// Runs on the executor's worker thread only; not thread-safe.

#include <string>
#include <utility>
#include <vector>

#include "platform/FileTypes.h"
#include "platform/Status.h"

namespace kv {

class CJobExecutor;
class IFile;

class CAttributeKeeper {
  public:
    // A copied file, through the open handles of the source and the copy.
    void KeepOnFile(CJobExecutor& executor, IFile& source, const FileInfo& sourceInfo, IFile& copy,
                    const std::string& copyPath);
    // A folder, by paths (at its final step, once everything below it is in
    // place).
    void KeepOnFolder(CJobExecutor& executor, const std::string& source, const FileInfo& sourceInfo,
                      const std::string& copy);
    // A symbolic link: owner and group only, since Linux allows no "user."
    // attributes on links.
    void KeepOnLink(CJobExecutor& executor, const FileInfo& sourceInfo, const std::string& copy);

    // The text of a note, as the error list shows it.
    static std::string NoteText(bool ownership, const std::vector<std::string>& names,
                                const std::string& where, const std::string& reason);
    // Why a call that set an attribute or owner failed, in words.
    static std::string ReasonText(bool ownership, const Status& status);

    // One end of a copy (an open file or a path); see AttributeKeeper.cpp.
    class Side;

  private:
    struct Note {
        std::string where;
        bool ownership = false;
        std::string reason;
        std::vector<std::string> names;
        std::string written;  // the text in the error list, empty before the first
    };

    void Keep(CJobExecutor& executor, Side& source, const FileInfo& sourceInfo, Side& copy,
              const std::string& copyPath, bool attributes);
    void KeepOwner(CJobExecutor& executor, const FileInfo& sourceInfo, Side& copy,
                   const std::string& copyPath);
    void KeepAttributes(CJobExecutor& executor, Side& source, Side& copy,
                        const std::string& copyPath);
    // Records that names could not be kept on copyPath for status.
    void Lost(CJobExecutor& executor, const std::string& copyPath, bool ownership,
              const std::vector<std::string>& names, const Status& status);
    // The folder a note names: the job's target or backup folder holding
    // the copy.
    std::string WhereOf(CJobExecutor& executor, const std::string& copyPath) const;

    std::vector<Note> notes_;
    bool notesLoaded_ = false;
    std::vector<std::pair<std::string, std::string>> loaded_;  // {path, message} of the list
};

}  // namespace kv
