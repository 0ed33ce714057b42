#!/usr/bin/env bash
# mirvo.exe itself under Wine, which has no WebView2 runtime, with the SDK's loader beside it: the
# box says that the runtime was not found, with no window of the program under it, and once it
# is answered No the program ends with a non-zero code, having opened nothing.
# Usage: missing_program_test.sh MIRVO_EXE ANSWER_BOX_EXE   (the test run gives Wine its prefix)
set -euo pipefail
mirvo=$1
answer_box=$2
export WINEDEBUG=-all
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "missing runtime test: $*" >&2; exit 1; }

timeout 120 wine "$answer_box" Mirvo ru.mirvo.desktop no >"$work/box" 2>/dev/null &
user=$!
set +e
timeout 120 wine "$mirvo" 2>"$work/stderr"
ended=$?
set -e
wait "$user" || fail "no box came (the user helper ended with $?)"
box=$(tr -d '\r' <"$work/box")

[ "$ended" -ne 0 ] || fail "the program ended with 0"
[ "$ended" -ne 124 ] || fail "the program did not end after the box"
grep -q "Microsoft Edge WebView2" <<<"$box" || fail "the box said: $box"
grep -q "program window shown: no" <<<"$box" || fail "a window of the program was under the box"
grep -q "0x80070002" "$work/stderr" || fail "the program's own line says: $(cat "$work/stderr")"
echo "missing runtime test: the box came, and the program ended with $ended"
