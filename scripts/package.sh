#!/usr/bin/env bash
# Builds the Touch Portal package dist/DidedudoZev-Vadu.tpp: a zip whose only
# root folder, DidedudoZev-Vadu/, holds entry.tp, the Windows program and the
# icon. Cross-compiles the program first (scripts/build-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

folder=DidedudoZev-Vadu
build=${DZ_WINDOWS_BUILD:-build/windows}
tpp=dist/DidedudoZev-Vadu.tpp

bash scripts/build-windows.sh DidedudoZev-Vadu

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$folder"
cp package/entry.tp package/icon.png "$stage/$folder/"
x86_64-w64-mingw32-strip -o "$stage/$folder/DidedudoZev-Vadu.exe" "$build/src/DidedudoZev-Vadu.exe"
# Stable zip metadata: the last commit's time on every file, a fixed order, no extra attributes.
stamp=$(git log -1 --format=%ct 2>/dev/null || date +%s)
find "$stage/$folder" -exec touch -d @"$stamp" {} +

mkdir -p dist
rm -f "$tpp"
(cd "$stage" && zip -q -X -9 -D "$OLDPWD/$tpp" "$folder/entry.tp" "$folder/DidedudoZev-Vadu.exe" "$folder/icon.png")
echo "$tpp: $(stat -c %s "$tpp") bytes (program $(stat -c %s "$stage/$folder/DidedudoZev-Vadu.exe") bytes)"
