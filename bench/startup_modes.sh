#!/bin/bash
# Start-up with every tool shipped: 50 runs of `kuzo --help` in mode all against 50 with mode none,
# same tool home. Target: ratio <= 1.15 (one SHA-1 of distro.json and one marker read per tool).
set -euo pipefail
kuzo="${1:?usage: startup_modes.sh path/to/kuzo}"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export KUZO_HOME_DIR="$home"
unset QVVK_HOME_DIR KUZO_DISTRO_JSON QVVK_DISTRO_JSON
KUZO_DISTRO_MODE=all "$kuzo" --dont-upgrade --help >/dev/null

runs() {
  local start end
  start=$(date +%s.%N)
  for _ in $(seq 50); do KUZO_DISTRO_MODE="$1" "$kuzo" --dont-upgrade --help >/dev/null; done
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
all=$(runs all)
none=$(runs none)
awk -v a="$all" -v n="$none" \
  'BEGIN { printf "help in mode all %.3f s, mode none %.3f s over 50 runs: ratio %.2f (target <= 1.15)\n", a, n, a / n }'
