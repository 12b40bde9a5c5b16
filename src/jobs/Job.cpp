#include "jobs/Job.h"

#include "exec/JobExecutor.h"

namespace kv {

bool CJobStatus::IsEmpty() const { return *this == CJobStatus(); }

CJob::CJob() = default;
CJob::~CJob() = default;

CJob::CJob(const CJob& other) { *this = other; }

CJob& CJob::operator=(const CJob& other) {
    if (this == &other) return *this;
    id = other.id;
    state = other.state;
    operation = other.operation;
    sources = other.sources;
    filter = other.filter;
    target = other.target;
    sync = other.sync;
    backup = other.backup;
    flags = other.flags;
    identifier = other.identifier;
    password = other.password;
    numbering_mode = other.numbering_mode;
    name_template = other.name_template;
    extension_template = other.extension_template;
    reference = other.reference;
    from_level = other.from_level;
    archive_size = other.archive_size;
    status = other.status;
    // executor_ stays: a record edited by the properties dialog keeps its run.
    return *this;
}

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

int CJob::AttachExecutor(std::unique_ptr<CJobExecutor> executor) {
    if (executor_) return -1;
    executor_ = std::move(executor);
    return 0;
}

int CJob::ReleaseExecutor() {
    if (executor_) {
        status = executor_->Status();
        executor_.reset();
    }
    return 0;
}

}  // namespace kv
