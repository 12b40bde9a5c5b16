#pragma once
// Creates the COperation of each job operation. The table is filled in
// OperationRegistry.cpp; an operation without an entry gets one whose every
// step fails with -1. Thread-safe (the table is immutable).

#include <memory>

#include "exec/Operation.h"
#include "jobs/JobTypes.h"

namespace kv {

std::unique_ptr<COperation> CreateOperation(JobOperation operation);

}  // namespace kv
