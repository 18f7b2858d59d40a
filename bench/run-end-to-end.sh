#!/usr/bin/env bash
# Installs what the build needs (scripts/setup.sh), builds the program and the
# end-to-end benchmark with the release preset, then runs the benchmark
# against that program. Arguments go to the benchmark
# (--quick, --events N, --rate R, --seconds S, --bin PROGRAM; --help lists them).
# JOBS sets the build's parallel jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build build/release --target DidedudoZev-Vadu end_to_end_bench -j"${JOBS:-$(nproc)}"
exec build/release/bench/end_to_end_bench "$@"
