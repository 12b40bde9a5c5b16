/*
 * Forwards to the platform's RandomBytes and keeps only whether it succeeded.
 */
#include "crypto/RandomSource.h"

#include "platform/System.h"

namespace kv {

bool CRandomSource::Fill(void* buffer, size_t size) {
    return RandomBytes(buffer, size).ok();
}

}  // namespace kv
