/*
 * Builds a locale whose LC_CTYPE category is C.UTF-8 and installs it on the calling thread with
 * uselocale, keeping the thread's previous locale; the destructor puts that one back and frees the
 * built locale, and does nothing if building failed.
 */
#include "platform/Utf8Locale.h"

#include <locale.h>

namespace kv {

CUtf8Locale::CUtf8Locale() {
    locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (made == static_cast<locale_t>(0)) return;
    locale_ = made;
    previous_ = uselocale(made);
}

CUtf8Locale::~CUtf8Locale() {
    if (!locale_) return;
    uselocale(static_cast<locale_t>(previous_));
    freelocale(static_cast<locale_t>(locale_));
}

}  // namespace kv
