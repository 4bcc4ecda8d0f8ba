#!/bin/sh
# Builds the Debian package from a build tree that is already built, the way tools/package does,
# and has lintian check it: any error or warning fails. Usage: test-lintian.sh BUILD_DIR
set -eu
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >/dev/null
deb=$(ls "$out"/tl310_*.deb)
lintian --fail-on error,warning --tag-display-limit 0 "$deb"
echo "lintian: no error and no warning on $(basename "$deb")"
