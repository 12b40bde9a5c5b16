/*
 * Answers per-operation questions about a job: which string id names it, how its progress is
 * counted, whether it writes to a target or records changes for an undo, and which flags a new job
 * starts with. Each answer is a switch over the operation, plus the undo id or a flag where noted.
 */
#include "jobs/Job.h"

namespace kv {

bool CJobStatus::IsEmpty() const {
    // Compares against a default-constructed status, so any field that differs from its default
    // makes the status non-empty.
    return *this == CJobStatus();
}

int CJob::DisplayNameId() const {
    // Checked before the operation, so an undo job gets its own name whatever its operation.
    if (IsUndo()) return 141;
    switch (operation) {
        case JobOperation::COPY:
            return 33;
        case JobOperation::MOVE:
            return 34;
        case JobOperation::DELETE:
            return 35;
        case JobOperation::CLEAN:
            return 54;
        case JobOperation::SHRINK:
            return 58;
        case JobOperation::RENAME:
            return 67;
        case JobOperation::ENCRYPT:
            return 60;
        case JobOperation::DECRYPT:
            return 61;
        case JobOperation::COMPRESS:
            return 80;
        case JobOperation::DECOMPRESS:
            return 84;
        case JobOperation::ENCRYPTNAME:
            return 87;
        case JobOperation::DECRYPTNAME:
            return 88;
    }
    // Reached only for a value outside the listed operations; it gives the same id as COPY.
    return 33;
}

bool CJob::IsItemCounted() const {
    switch (operation) {
        case JobOperation::DELETE:
        case JobOperation::CLEAN:
        case JobOperation::SHRINK:
        case JobOperation::RENAME:
        case JobOperation::ENCRYPTNAME:
        case JobOperation::DECRYPTNAME:
            return true;
        default:
            return false;
    }
}

bool CJob::SumsBytes() const {
    switch (operation) {
        case JobOperation::CLEAN:
        case JobOperation::SHRINK:
        case JobOperation::RENAME:
        case JobOperation::ENCRYPTNAME:
        case JobOperation::DECRYPTNAME:
            return false;
        default:
            return true;
    }
}

bool CJob::ProcessesFiles() const {
    if (operation == JobOperation::CLEAN || operation == JobOperation::SHRINK) return false;
    // RENAME processes files only with RENAME_FILES set; CLEAN and SHRINK never do, and every
    // other operation always does.
    if (operation == JobOperation::RENAME) return HasFlag(RENAME_FILES);
    return true;
}

bool CJob::UsesTarget() const {
    return operation == JobOperation::COPY || operation == JobOperation::MOVE;
}

bool CJob::RecordsChanges() const {
    switch (operation) {
        case JobOperation::RENAME:
        case JobOperation::ENCRYPTNAME:
        case JobOperation::DECRYPTNAME:
        case JobOperation::SHRINK:
        case JobOperation::MOVE:
            return true;
        default:
            return false;
    }
}

uint32_t CJob::DefaultFlags(JobOperation operation) {
    // Every operation starts with ABORT_ON_ERROR. The switch adds operation-specific bits, and
    // unlisted operations get only that one.
    uint32_t flags = ABORT_ON_ERROR;
    switch (operation) {
        case JobOperation::SHRINK:
            flags |= SHRINK_FILE_FOLDERS | SHRINK_SUBFOLDER_FOLDERS;
            break;
        case JobOperation::RENAME:
            flags |= RENAME_FILES | CHANGE_NAME | SKIP_UNMATCHED | RESOLVE_CONFLICTS;
            break;
        case JobOperation::ENCRYPTNAME:
        case JobOperation::DECRYPTNAME:
            flags |= RENAME_FOLDERS;
            break;
        case JobOperation::COMPRESS:
            flags |= ARCHIVE_ROOT_FOLDER;
            break;
        default:
            break;
    }
    return flags;
}

}  // namespace kv
