#pragma once
// ArchiveResult names the outcomes of the archive readers and writers. The
// archive functions return them as negative int codes (ArchiveCode), because
// a reader passes the code of its caller's handler or sink through unchanged
// on the same channel. Their values are those of the job executor's results
// of the same meaning, which the operations that run archives check at
// compile time, so an archive's code is also the executor's code for it.
//
// Thread-safety: constants only.

namespace kv {

enum class ArchiveResult : int {
    kOk = 0,
    kFailed = -1,         // the step cannot be done (e.g. no password for an entry)
    kArchiveFailed = -2,  // the archive cannot be read or written here
    kStopped = -3,        // the caller asked to stop
    kSkipped = -4,        // the entry is passed over; the archive goes on
    kReadError = -8,      // the archive's records cannot be read
    kCannotOpen = -9,     // the archive cannot be opened
    kCannotCreate = -16,  // something the archive holds cannot be created
    kBadData = -22,       // damaged data or a wrong password
};

// The int code of an outcome, as the archive functions return it.
constexpr int ArchiveCode(ArchiveResult result) {
    return static_cast<int>(result);
}

}  // namespace kv
