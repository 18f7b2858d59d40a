#!/usr/bin/env bash
# Cross-compiles the Windows program (and, with targets named, anything else,
# such as the test program dz_tests) into build/windows:
#   bash scripts/build-windows.sh                      # DidedudoZev-Vadu.exe
#   bash scripts/build-windows.sh DidedudoZev-Vadu dz_tests
# The result is a static x86-64 console program that needs no runtime on the
# user's machine. DZ_WINDOWS_BUILD overrides the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${DZ_WINDOWS_BUILD:-build/windows}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(DidedudoZev-Vadu)

WITH_WINDOWS=1 bash scripts/setup.sh

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja --toolchain cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DDZ_WARNINGS_AS_ERRORS=ON >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
