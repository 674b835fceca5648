#!/bin/bash
# No-op rebuild of a page: build a project holding one HTML page with C++ for wasm-cxx17, then build it
# again. Target: the second build's `cmake --build` step reports no work (the page's C++ file and shell page
# are rewritten only when their bytes change, so nothing is compiled or linked), against the first build's
# time as the reference.
set -euo pipefail
kuzo="${1:?usage: page_noop_build.sh path/to/kuzo}"
distro_json="$(dirname "$kuzo")/distribution/distro.json"
command -v em++ >/dev/null || { echo "page no-op build: skipped, em++ is not installed"; exit 0; }

# The tests' isolated environment (every QVVK_* unset, services on a closed loopback port), with the build's
# own distribution and Debian's emscripten left to its frozen cache.
eval "$(/usr/bin/python3 "$(dirname "$0")/../tests/standins/isolated-env")"
root="$KUZO_ISOLATED_ROOT"
trap 'rm -rf "$root"' EXIT
export KUZO_DISTRO_JSON="$distro_json" KUZO_DISTRO_MODE=all
unset EM_CACHE EM_CONFIG EMSDK EMSCRIPTEN
mkdir -p "$root/page/web"
cat >"$root/page/web/index.html" <<'PAGE'
<!doctype html>
<html><body>
<script type="text/c++">
#include <cstdio>
int main() { std::puts("hello"); return 0; }
</script>
</body></html>
PAGE
# The tools are shipped once before timing.
"$kuzo" --dont-upgrade --help >/dev/null

build() {
  local start end
  start=$(date +%s.%N)
  "$kuzo" --dont-upgrade -v "$root/page" >"$root/$1.log" 2>&1 || { cat "$root/$1.log"; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
first=$(build first)
second=$(build second)
if grep -q "ninja: no work to do." "$root/second.log"; then work="no work"; else work="WORK DONE"; fi
awk -v f="$first" -v s="$second" -v w="$work" \
  'BEGIN { printf "page build %.1f s, rebuild %.1f s, rebuild step: %s (target: no work)\n", f, s, w }'
