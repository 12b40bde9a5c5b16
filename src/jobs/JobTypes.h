#pragma once
// The enumerations and bit values of a job: operation, persisted state and
// option flags, with their stored names. Plain constants; thread-safe.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kv {

enum class JobOperation : int32_t {
    COPY = 0,
    MOVE = 1,
    DELETE = 2,
    CLEAN = 3,
    SHRINK = 4,
    RENAME = 5,
    ENCRYPT = 6,
    DECRYPT = 7,
    COMPRESS = 8,
    DECOMPRESS = 9,
    ENCRYPTNAME = 10,
    DECRYPTNAME = 11,
};
constexpr int kJobOperationCount = 12;

enum class JobState : int32_t {
    NEW = 0,
    SCHEDULED = 1,
    PAUSED = 2,
    ERROR = 3,
    FINISHED = 4,
};

enum JobFlags : uint32_t {
    SHRINK_FILE_FOLDERS = 0x0001,
    SHRINK_SUBFOLDER_FOLDERS = 0x0002,
    RENAME_FILES = 0x0004,
    RENAME_FOLDERS = 0x0008,
    CHANGE_NAME = 0x0010,
    CHANGE_EXTENSION = 0x0020,
    REFERENCE_NAME = 0x0040,
    SKIP_UNMATCHED = 0x0080,
    RESOLVE_CONFLICTS = 0x0100,
    RENAME_SOURCE_FOLDERS = 0x0200,
    ABORT_ON_ERROR = 0x0400,
    ARCHIVE_ROOT_FOLDER = 0x0800,
    EXTRACT_ROOT_FOLDER = 0x1000,
    // COMPRESS was asked to encrypt its entries: without a password the run
    // fails instead of writing plain archives.
    ARCHIVE_ENCRYPT = 0x2000,
    // DECRYPTNAME: decrypt names that no header file governs, whose password
    // therefore cannot be checked. Stored with the other bits, so the job
    // list keeps it.
    DECRYPT_UNVERIFIED_NAMES = 0x4000,
    // Verification after copy: every file written is read back and compared
    // with its source (COPY, MOVE, COMPRESS, DECOMPRESS).
    VERIFY_COPIES = 0x8000,
    // The Trash: what the job deletes (DELETE items, synchronisation
    // deletions, files a COPY or MOVE replaces) goes into the trash of its
    // own drive instead of being destroyed.
    USE_TRASH = 0x10000,
    // RENAME: number the files of each folder in descending order of the
    // job's rename order (largest, newest or last name first).
    RENAME_DESCENDING = 0x20000,
    // Undo: an undo job was made from the job's record of changes; a second
    // undo of the same job is refused.
    UNDONE = 0x40000,
    // ENCRYPT and ENCRYPTNAME write the older, compatible format (MD5 key,
    // counter mode without authentication) instead of the authenticated one.
    ENCRYPT_FORMAT_1 = 0x80000,
    // DECRYPT and DECRYPTNAME only read and authenticate every encrypted file
    // and name: nothing is written, and what is damaged is listed as errors.
    CHECK_ONLY = 0x100000,
    // COMPRESS with ARCHIVE_ENCRYPT: the traditional zip cipher (for very old
    // extractors) instead of WinZip AES-256.
    ZIP_TRADITIONAL_ENCRYPTION = 0x200000,
};

// Stored names ("COPY", "NEW", ...); the empty view for values out of range.
std::string_view OperationName(int32_t operation);
std::string_view StateName(int32_t state);
std::string_view OperationName(JobOperation operation);
std::string_view StateName(JobState state);
// Exact, case-sensitive parse of a stored name.
std::optional<JobOperation> ParseOperation(std::string_view name);
std::optional<JobState> ParseState(std::string_view name);

}  // namespace kv
