#!/usr/bin/env bash
# The Windows installer under Wine: a silent install, for the current user, puts the program, the
# WebView2 loader, the uninstaller, the Start-menu entry and the uninstall record in place; the
# uninstaller, silent too, takes every one of them away again. Wine has no WebView2 runtime, so
# the install also meets the "runtime missing" question, which a silent install answers No.
# Usage: installer_test.sh SETUP_EXE   (WINEPREFIX and the wineserver come from the test run)
set -euo pipefail
setup=$1
: "${WINEPREFIX:?the test run gives Wine its prefix}"
# Wine would otherwise copy the Start-menu entry into the host's desktop menu.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe=d" WINEDEBUG=-all

fail() { echo "installer test: $*" >&2; exit 1; }

# Waits up to a minute for a condition, so that a hung Wine fails the test rather than the run.
wait_for() {
  for _ in $(seq 600); do
    if eval "$1"; then return 0; fi
    sleep 0.1
  done
  return 1
}

windows_path() { wine cmd /c "echo $1" 2>/dev/null | tr -d '\r'; }
local_app_data=$(winepath -u "$(windows_path '%LOCALAPPDATA%')" 2>/dev/null)
app_data=$(winepath -u "$(windows_path '%APPDATA%')" 2>/dev/null)
[ -d "$local_app_data" ] && [ -d "$app_data" ] || fail "no per-user folders in $WINEPREFIX"
program="$local_app_data/Programs/Mirvo"
entry="$app_data/Microsoft/Windows/Start Menu/Programs/Mirvo.lnk"
record='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ru.mirvo.desktop'
rm -rf "$program" "$entry"

timeout 120 wine "$setup" /S || fail "the silent install ended with $?"
for file in mirvo.exe WebView2Loader.dll uninstall.exe; do
  [ -f "$program/$file" ] || fail "$file is not in $program"
done
[ -f "$entry" ] || fail "no Start-menu entry at $entry"
wine reg query "$record" /v UninstallString 2>/dev/null | tr -d '\r' | grep -q 'uninstall.exe' \
  || fail "no uninstall record under $record"
wine reg query "$record" /v DisplayVersion 2>/dev/null | tr -d '\r' | grep -q "REG_SZ" \
  || fail "the uninstall record has no version"

# The uninstaller copies itself away and runs from there: its end is seen in what it removes.
timeout 120 wine "$program/uninstall.exe" /S || fail "the silent uninstall ended with $?"
wait_for '[ ! -e "$program" ] && [ ! -e "$entry" ]' || fail "the uninstaller left $(ls -A "$program" 2>/dev/null) $entry"
if wine reg query "$record" >/dev/null 2>&1; then
  fail "the uninstall record is still there"
fi
echo "installer test: installed and uninstalled for the current user"
