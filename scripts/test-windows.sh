#!/usr/bin/env bash
# The Windows leg of the tests, all from Linux:
#   1. cross-compiles the program and the unit tests (scripts/build-windows.sh);
#   2. runs the unit tests under wine through ctest;
#   3. builds the Touch Portal package (scripts/package.sh) and checks it with
#      the package test of the Linux test program;
#   4. runs the smoke test: the Windows program under wine against the Linux
#      stand-ins (scripts/smoke-windows.sh).
# The Linux test program and stand-ins come from DZ_LINUX_BUILD (default
# build/ci, the CI preset's folder); they are built there when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

windows_build=${DZ_WINDOWS_BUILD:-build/windows}
linux_build=${DZ_LINUX_BUILD:-build/ci}
start=$SECONDS
stamp() { echo "== windows: $1 ($((SECONDS - start)) s)"; }

stamp "cross-build"
bash scripts/build-windows.sh DidedudoZev-Vadu dz_tests

stamp "unit tests under wine"
# A test that fails is run once more: wine now and then fails to start a test
# program at all (no output, a few milliseconds). A test that really fails
# fails twice; the Linux legs run every test once.
bash scripts/wine-env.sh "$windows_build" ctest --test-dir "$windows_build" --output-on-failure -j"$(nproc)" --timeout 300 \
  --repeat until-pass:2

stamp "package"
bash scripts/package.sh

stamp "Linux test program and stand-ins"
if [ ! -f "$linux_build/CMakeCache.txt" ]; then
  cmake -S . -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDZ_WARNINGS_AS_ERRORS=ON >/dev/null
fi
cmake --build "$linux_build" -j"$(nproc)" --target dz_tests fake-touch-portal fake-streamerbot

stamp "package test"
DZ_REQUIRE_PACKAGE=1 "$linux_build/tests/dz_tests" --gtest_filter='Package.*' --gtest_brief=1

stamp "smoke test under wine"
DZ_WINDOWS_BUILD=$windows_build DZ_LINUX_BUILD=$linux_build bash scripts/smoke-windows.sh

stamp "done"
