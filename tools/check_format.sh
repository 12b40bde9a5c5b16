#!/usr/bin/env bash
# Checks (default) or applies (--fix) the house format: every C and C++ file
# under src/, tests/ and bench/ as Debian's clang-format formats it with the
# checked-in .clang-format. A check names each file that differs and exits 1.
#
# Usage: tools/check_format.sh [--fix]
# Environment: CLANG_FORMAT    the formatter to run (default clang-format)
#              KV_SOURCE_ROOT  the tree to check (default the checkout around tools/)
set -euo pipefail
cd "${KV_SOURCE_ROOT:-$(dirname "$0")/..}"

formatter=${CLANG_FORMAT:-clang-format}
if ! command -v "$formatter" >/dev/null; then
    echo "check_format: $formatter is not installed (Debian package clang-format)" >&2
    exit 1
fi

mapfile -d '' files < <(find src tests bench -type f \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) \
    -not -path 'tests/fuzz/corpus/*' -not -path 'tests/fuzz/crashes/*' -print0 | sort -z)

if [[ ${1:-} == --fix ]]; then
    printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc 2>/dev/null || echo 2)" \
        "$formatter" -i --style=file
    echo "formatted ${#files[@]} files"
    exit 0
fi

# The formatter names each file that differs in its warnings ("FILE:LINE:COL:
# error: code should be clang-formatted"); one name a file is enough.
mapfile -t unformatted < <(printf '%s\0' "${files[@]}" |
    xargs -0 -n 50 -P "$(nproc 2>/dev/null || echo 2)" \
        "$formatter" --style=file --dry-run -Werror 2>&1 |
    sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if ((${#unformatted[@]})); then
    echo "not formatted (run ./dev.sh format):" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    exit 1
fi
echo "all ${#files[@]} files formatted"
