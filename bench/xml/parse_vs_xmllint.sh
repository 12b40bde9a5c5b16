#!/usr/bin/env bash
# Loads the same work-queue file with kv_bench_xml_parse (read + parse + read
# every item's fields) and with `xmllint --noout`, best of 5 each, and prints
# both times and their ratio.
#
# Usage: bench/xml/parse_vs_xmllint.sh [path/to/kv_bench_xml_parse]
# Environment: ITEMS (default 200000), FILE (default $TMPDIR/kv_bench_queue_$ITEMS.xml),
#              RUNS (default 5).
set -euo pipefail

bin=${1:-build/bench/xml/kv_bench_xml_parse}
items=${ITEMS:-200000}
runs=${RUNS:-5}
file=${FILE:-${TMPDIR:-/tmp}/kv_bench_queue_${items}.xml}

if [[ ! -x $bin ]]; then
    echo "benchmark binary not found: $bin (build the kv_bench_xml_parse target)" >&2
    exit 1
fi
. "$(dirname "$0")/../lib.sh"
require_tools xmllint=libxml2-utils || exit 1

rm -f "$file"
output=$("$bin" --items "$items" --runs "$runs" "$file")
echo "$output"
kv_ms=$(awk '$1 == "parse_ms:" { print $2 }' <<<"$output")

TIMEFORMAT=%R
best=""
for ((i = 0; i < runs; i++)); do
    seconds=$({ time xmllint --noout "$file" >/dev/null 2>&1; } 2>&1)
    ms=$(awk -v s="$seconds" 'BEGIN { printf "%.1f", s * 1000 }')
    if [[ -z $best ]] || awk -v a="$ms" -v b="$best" 'BEGIN { exit !(a < b) }'; then
        best=$ms
    fi
done

echo "xmllint_ms: $best"
awk -v k="$kv_ms" -v x="$best" \
    'BEGIN { printf "ratio (xmllint / kv): %.2f\n", (k > 0 ? x / k : 0) }'
rm -f "$file"
