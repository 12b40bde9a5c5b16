/*
 * Plain-name test; the explicit length 2 keeps NUL among the searched bytes.
 */
#include "text/FileName.h"

namespace kv {

bool CFileName::IsPlain(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

}  // namespace kv
