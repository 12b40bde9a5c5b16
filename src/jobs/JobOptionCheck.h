#pragma once
// The one check of a job's options, shared by the command line when it
// builds a job and by every page of the job wizard before it stores what it
// shows: options that would make the job change nothing, the identifier's
// length, a password the job list can keep, a filter with a pattern, and
// outputs that stay away from the sources. A refusal comes back as a code
// with its subjects, for each front end to word. Pure functions of the job
// and the volume table; thread-safe.

#include "jobs/Job.h"
#include "jobs/JobMessage.h"
#include "platform/VolumeTable.h"

namespace kv {

// Groups of rules, so that a wizard page checks what it shows and no rule
// of a page the user has not reached yet keeps them on the current one.
enum JobOptionParts : unsigned {
    // Backup drive, target folder, filter and the outputs against the sources.
    kJobSourceOptions = 1u << 0,
    kJobRenameOptions = 1u << 1,  // RENAME, ENCRYPTNAME and DECRYPTNAME flags
    kJobShrinkOptions = 1u << 2,
    kJobPasswordOptions = 1u << 3,  // identifier and password
    kAllJobOptions = 0xFu,
};

// Whether verification after copy fits the operation: it writes copies of
// file data that can be read back and checked (COPY, MOVE, COMPRESS,
// DECOMPRESS). ENCRYPT and DECRYPT write other bytes than they read, which
// only a second decryption could check, so they are not verified.
bool OperationVerifiesCopies(JobOperation operation);

// The first rule of `parts` that the job breaks; kNone when it passes.
CJobMessage CheckJobOptions(const CJob& job, const IVolumeTable& volumes,
                            unsigned parts = kAllJobOptions);

}  // namespace kv
