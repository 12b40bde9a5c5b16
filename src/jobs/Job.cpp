#include "jobs/Job.h"

namespace kv {

bool CJobStatus::IsEmpty() const { return *this == CJobStatus(); }

int CJob::DisplayNameId() const {
    switch (operation) {
        case COPY: return 33;
        case MOVE: return 34;
        case DELETE: return 35;
        case CLEAN: return 54;
        case SHRINK: return 58;
        case RENAME: return 67;
        case ENCRYPT: return 60;
        case DECRYPT: return 61;
        case COMPRESS: return 80;
        case DECOMPRESS: return 84;
        case ENCRYPTNAME: return 87;
        case DECRYPTNAME: return 88;
    }
    return 33;
}

bool CJob::IsItemCounted() const {
    switch (operation) {
        case DELETE:
        case CLEAN:
        case SHRINK:
        case RENAME:
        case ENCRYPTNAME:
        case DECRYPTNAME:
            return true;
        default:
            return false;
    }
}

bool CJob::SumsBytes() const {
    switch (operation) {
        case CLEAN:
        case SHRINK:
        case RENAME:
        case ENCRYPTNAME:
        case DECRYPTNAME:
            return false;
        default:
            return true;
    }
}

bool CJob::ProcessesFiles() const {
    if (operation == CLEAN || operation == SHRINK) return false;
    if (operation == RENAME) return HasFlag(RENAME_FILES);
    return true;
}

bool CJob::UsesTarget() const { return operation == COPY || operation == MOVE; }

uint32_t CJob::DefaultFlags(JobOperation operation) {
    uint32_t flags = ABORT_ON_ERROR;
    switch (operation) {
        case SHRINK: flags |= SHRINK_FILE_FOLDERS | SHRINK_SUBFOLDER_FOLDERS; break;
        case RENAME: flags |= RENAME_FILES | CHANGE_NAME | SKIP_UNMATCHED | RESOLVE_CONFLICTS; break;
        case ENCRYPTNAME:
        case DECRYPTNAME: flags |= RENAME_FOLDERS; break;
        case COMPRESS: flags |= ARCHIVE_ROOT_FOLDER; break;
        default: break;
    }
    return flags;
}

}  // namespace kv
