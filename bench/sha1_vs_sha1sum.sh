#!/usr/bin/env bash
# SHA-1 of a 200 MB file: sha1::hash against sha1sum, same run, warm page cache. Target: at most 1.5 times
# sha1sum. The whole-file read that precedes the hash in the downloaders is reported beside it.
# Usage: sha1_vs_sha1sum.sh PATH/TO/sha1_file_bench [MEGABYTES]
set -euo pipefail
bench=${1:?usage: $0 PATH/TO/sha1_file_bench [MEGABYTES]}
megabytes=${2:-200}
dir=$(mktemp -d "${TMPDIR:-/tmp}/kuzo-sha1-bench-XXXXXX")
trap 'rm -rf "$dir"' EXIT
file=$dir/data
head -c "$((megabytes * 1024 * 1024))" /dev/urandom >"$file"

# sha1sum: best wall time of five runs, in milliseconds.
best=0
for _ in 1 2 3 4 5; do
  start=$(date +%s%N)
  expected=$(sha1sum "$file" | cut -d' ' -f1)
  end=$(date +%s%N)
  if ((best == 0 || end - start < best)); then best=$((end - start)); fi
done

read -r read_ms hash_ms digest < <("$bench" "$file")
if [ "$digest" != "$expected" ]; then
  echo "sha1: digests differ ($digest, sha1sum $expected)" >&2
  exit 1
fi
awk -v s="$best" -v r="$read_ms" -v h="$hash_ms" -v mb="$megabytes" 'BEGIN {
  s /= 1e6
  printf "sha1: %d MB; sha1sum %.0f ms, sha1::hash %.0f ms, whole-file read %.0f ms (best of 5)\n", mb, s, h, r
  printf "sha1: ratio %.2f (target <= 1.50): %s; read + hash %.2f\n", h / s, (h / s <= 1.5 ? "met" : "MISSED"), (r + h) / s
}'
