#!/bin/sh
# Builds the Debian package from a built tree and checks that the program in it looks for the
# hosts of the maker's library in the folder the package installs them to, and nowhere else.
# Usage: test-hostdir.sh BUILD_DIR
set -eu
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >/dev/null
deb=$(ls "$out"/tl310_*.deb)
dpkg-deb -x "$deb" "$out/root"
host=$(cd "$out/root" && find . -name tl310-dllhost-x86_64.exe | head -n 1)
[ -n "$host" ] || fail "the package holds no tl310-dllhost-x86_64.exe"
hostdir=$(dirname "${host#.}")
program="$out/root$hostdir/tl310"
[ -x "$program" ] || fail "no program beside the hosts in $hostdir"
# The folder is compiled in as a string of its own.
strings -a "$program" | grep -qx "$hostdir" || fail "the program does not look in $hostdir"
for other in /usr/local/libexec/tl310 /usr/libexec/tl310 /opt/tl310; do
  [ "$other" = "$hostdir" ] && continue
  if strings -a "$program" | grep -qx "$other"; then fail "the program looks in $other, the package puts the hosts in $hostdir"; fi
done
echo "hosts in $hostdir, where the packaged program looks"
