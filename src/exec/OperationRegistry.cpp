/*
 * Maps each job operation to a new COperation for the executor to drive. COPY and MOVE share
 * CCopyMoveOperation, ENCRYPT and DECRYPT share CEncryptOperation, and ENCRYPTNAME and DECRYPTNAME
 * share CNameCryptOperation, each told its direction by a constructor flag. Any other operation
 * gets CUnsupportedOperation, whose inherited defaults fail every folder and file step with -1.
 */
#include "exec/OperationRegistry.h"

#include "exec/CleanOperation.h"
#include "exec/CompressOperation.h"
#include "exec/CopyMoveOperation.h"
#include "exec/DecompressOperation.h"
#include "exec/DeleteOperation.h"
#include "exec/EncryptOperation.h"
#include "exec/NameCryptOperation.h"
#include "exec/RenameOperation.h"
#include "exec/ShrinkOperation.h"

namespace kv {

namespace {

// The steps of an operation this build cannot carry out: every item fails.
class CUnsupportedOperation final : public COperation {};

}  // namespace

// Each call builds a fresh instance, so no operation's state, such as a key cache, is shared
// between calls.
std::unique_ptr<COperation> CreateOperation(JobOperation operation) {
    switch (operation) {
        case JobOperation::COPY:
            return std::make_unique<CCopyMoveOperation>(false);
        case JobOperation::MOVE:
            return std::make_unique<CCopyMoveOperation>(true);
        case JobOperation::DELETE:
            return std::make_unique<CDeleteOperation>();
        case JobOperation::CLEAN:
            return std::make_unique<CCleanOperation>();
        case JobOperation::SHRINK:
            return std::make_unique<CShrinkOperation>();
        case JobOperation::RENAME:
            return std::make_unique<CRenameOperation>();
        case JobOperation::COMPRESS:
            return std::make_unique<CCompressOperation>();
        case JobOperation::DECOMPRESS:
            return std::make_unique<CDecompressOperation>();
        case JobOperation::ENCRYPT:
            return std::make_unique<CEncryptOperation>(false);
        // The flag is true here for DECRYPT, while CNameCryptOperation below takes true for
        // ENCRYPTNAME, so the two flags run opposite ways.
        case JobOperation::DECRYPT:
            return std::make_unique<CEncryptOperation>(true);
        case JobOperation::ENCRYPTNAME:
            return std::make_unique<CNameCryptOperation>(true);
        case JobOperation::DECRYPTNAME:
            return std::make_unique<CNameCryptOperation>(false);
        default:
            return std::make_unique<CUnsupportedOperation>();
    }
}

}  // namespace kv
