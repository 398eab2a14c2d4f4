#!/bin/sh
# kvsdigen's command line: good runs write a file, bad ones exit 2 with one line and leave nothing.
set -u
gen="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
"$gen" --help | grep -q -- "--compressed" || fail "help"
"$gen" -o "$dir/a.kvsdi" --std 625I50 --frames 2 --bits 10 --version 0 || fail "625 run"
[ "$(stat -c %s "$dir/a.kvsdi")" -eq $((16 + 2 * 1350000)) ] || fail "625 size"
"$gen" -o "$dir/b.kvsdi" --std 525I59_94 --frames 1 --compressed --count || fail "compressed run"
for args in "--std 1080I50 --compressed" "--std 2160P50" "--bits 12" "--bogus" "--frames x" "--frames 0" "--frames -1" "--std NOPE"; do
  # shellcheck disable=SC2086
  "$gen" -o "$dir/bad.kvsdi" $args 2>"$dir/err" && fail "accepted: $args"
  [ $? -eq 2 ] || fail "exit code: $args"
  [ "$(wc -l < "$dir/err")" -eq 1 ] || fail "message lines: $args"
  [ ! -e "$dir/bad.kvsdi" ] || fail "file left: $args"
  ls "$dir" | grep -q XXXX && fail "temporary left: $args"
done
"$gen" 2>/dev/null; [ $? -eq 2 ] || fail "no -o"
# A FIFO at the path is refused and left as it is; a link is followed and stays a link.
mkfifo "$dir/fifo"
"$gen" -o "$dir/fifo" --std 625I50 --frames 1 2>"$dir/err" && fail "accepted a FIFO"
grep -q "not a regular file" "$dir/err" || fail "FIFO message"
[ -p "$dir/fifo" ] || fail "FIFO replaced"
ln -s a.kvsdi "$dir/link.kvsdi"
"$gen" -o "$dir/link.kvsdi" --std 625I50 --frames 1 --bits 10 --version 0 || fail "link run"
[ -L "$dir/link.kvsdi" ] || fail "link replaced"
[ "$(stat -c %s "$dir/a.kvsdi")" -eq $((16 + 1350000)) ] || fail "link target size"
echo ok
