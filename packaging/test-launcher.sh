#!/bin/sh
# Checks the installed launcher in a staging tree laid out as the install rules lay it out, with a
# stand-in for the program that reports where it was started from.
# Usage: test-launcher.sh <configured launcher> <bindir> <libexecdir> <datadir>
set -eu
launcher=$1 bindir=$2 libexecdir=$3 datadir=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

mkdir -p "$tmp/$bindir" "$tmp/$libexecdir/tl310" "$tmp/$datadir/tl310"
cp "$launcher" "$tmp/$bindir/tl310"
program="$tmp/$libexecdir/tl310/tl310"
printf '#!/bin/sh\necho "$(pwd) $0 $*"\n' > "$program"
chmod 755 "$tmp/$bindir/tl310" "$program"
printf 'TL-310=310\n' > "$tmp/$datadir/tl310/Models.ini"
printf '1\t1\tA\n' > "$tmp/$datadir/tl310/List.txt"
home="$tmp/home/tl310"

# First start: a private folder, the program copied into it and started there, samples beside it.
out=$(TL310_HOME="$home" "$tmp/$bindir/tl310" one two)
[ "$out" = "$home $home/tl310 one two" ] || fail "started as '$out'"
[ "$(stat -c %a "$home")" = 700 ] || fail "folder mode $(stat -c %a "$home")"
cmp -s "$program" "$home/tl310" || fail "program not copied"
cmp -s "$tmp/$datadir/tl310/Models.ini" "$home/Models.ini" || fail "Models.ini not copied"
cmp -s "$tmp/$datadir/tl310/List.txt" "$home/List.txt" || fail "List.txt not copied"

# Started through a link elsewhere, after an update of the program: the copy is renewed and the
# user's own files stay as the user left them.
printf 'mine\n' > "$home/Models.ini"
printf 'settings\n' > "$home/tl310.ini"
printf '# updated\n' >> "$program"
ln -s "$tmp/$bindir/tl310" "$tmp/link"
out=$(TL310_HOME="$home" "$tmp/link")
[ "$out" = "$home $home/tl310 " ] || fail "started through a link as '$out'"
cmp -s "$program" "$home/tl310" || fail "updated program not copied"
[ "$(cat "$home/Models.ini")" = mine ] || fail "Models.ini overwritten"
[ "$(cat "$home/tl310.ini")" = settings ] || fail "tl310.ini touched"
[ ! -e "$home/.tl310.new" ] || fail "temporary copy left behind"
echo "launcher: 2 passed, 0 failed"
