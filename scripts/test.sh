#!/usr/bin/env bash
# Builds everything and runs every test: the release build with warnings as
# errors, the same tests under the address and undefined-behaviour
# sanitizers, then the Windows leg (cross-build, tests under wine, package),
# then a short run of every fuzz target.
# Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."

WITH_WINDOWS=1 bash scripts/setup.sh

jobs=$(nproc)
for preset in ci ci-sanitize; do
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  echo "== $preset: tests"
  ctest --preset "$preset" -j"$jobs" --timeout 300
done

# The end-to-end benchmark, briefly, against the program the ci leg just
# built: checks that the benchmark still works (its figures are never judged).
# The benchmark alone is built with the release preset. Needs port 12150 free.
echo "== end-to-end benchmark: quick run"
cmake --preset release >/dev/null
cmake --build build/release --target end_to_end_bench -j"$jobs"
build/release/bench/end_to_end_bench --quick --bin build/ci/src/DidedudoZev-Vadu

if [ -f scripts/test-windows.sh ]; then
  echo "== windows"
  bash scripts/test-windows.sh
fi
echo "== fuzz: every target for 20 seconds (clang, address and undefined sanitizers)"
bash scripts/fuzz.sh --smoke

echo "== all tests passed"
