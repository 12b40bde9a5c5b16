#pragma once
// The path checks a job must pass before it is added, after its drives
// change and whenever it starts: no output of the job (its target folder, or
// the backup drive's twin of what it changes) may be a source, lie inside
// one, or hold one. A job that fails them would copy its own output again
// and again, or overwrite and then delete the very files it works on.
// Pure functions of the job and the volume table; thread-safe.

#include <string>

#include "jobs/Job.h"
#include "jobs/JobMessage.h"
#include "platform/VolumeTable.h"

namespace kv {

// The first check the job fails, with the output and the source as its
// subjects; kNone when it passes.
CJobMessage CheckJobPaths(const CJob& job, const IVolumeTable& volumes);

// The folders a run of the job writes into that a walk of its sources must
// never enter: the target folder and its backup twin for COPY and MOVE, the
// backup drive's twins of the sources for the other operations.
std::vector<std::string> JobOutputRoots(const CJob& job, const IVolumeTable& volumes);

}  // namespace kv
