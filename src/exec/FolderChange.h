#pragma once
// FolderChange tells an observer of a running job (the folder tree of the
// desktop program) that the job created or removed a folder, so that it can
// refresh what it shows without rereading every folder. A header of its own,
// so that an observer need not include the executor.
//
// Thread-safety: a plain enumeration.

namespace kv {

enum class FolderChange { kCreated, kRemoved };

}  // namespace kv
