#!/usr/bin/env bash
# Usage: identity_test.sh TESSALY DATA_DIR
#
# How the desktop and a user's shell meet the real program: --help and
# --version answer without a display, a session bus or a data folder, and
# the options --help lists are the manual page's; an unknown argument is
# named in one line and the program starts as usual, and a second start
# with unknown arguments still hands over; the main window's class is the
# desktop entry's StartupWMClass and it carries the product icon. DATA_DIR
# holds the build's desktop entry and manual page.
TESSALY=$1
data=$2
[[ -z "${E2E_TRACE:-}" ]] || set -x
source "$(dirname "$0")/lib.sh"

fresh_profile
no_desktop=(env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR
  -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME=/nonexistent)
for option in --help --version; do
  status=0
  "${no_desktop[@]}" "$TESSALY" "$option" >"$profile/out" 2>"$profile/err" || status=$?
  check "$option exits with 0 without a desktop (status $status)" test "$status" = 0
  check "$option writes nothing on standard error" test ! -s "$profile/err"
  cp "$profile/out" "$profile/out$option"
done
check "--version names the program and its version" test "$(cat "$profile/out--version")" = "Tessaly 2.0.6"
check "--help opens with the usage line" grep -q '^Usage: tessaly \[OPTION\]\.\.\.$' "$profile/out--help"
mapfile -t options < <(grep -o -- '--[a-z][a-z-]*' "$profile/out--help" | sort -u)
check "--help lists --start-minimised (${options[*]})" grep -qx -- --start-minimised <(printf '%s\n' "${options[@]}")
for option in "${options[@]}"; do
  check "the manual page lists $option" grep -qF -- "${option//-/\\-}" "$data/tessaly.1"
done
status=0
"${no_desktop[@]}" "$TESSALY" --help >/dev/full 2>/dev/null || status=$?
check "--help onto a full disk fails (status $status)" test "$status" != 0

# An unknown argument: one line on standard error, then a normal start.
start_tessaly --bogus
check "the main window appears" wait_for 20 has_settled_main_window
check "the unknown argument is named in one line" \
  test "$(grep -e --bogus "$profile/stderr")" = "[tessaly] ignoring an unknown argument: --bogus"
window=$(main_window_id)

entry_class=$(sed -n 's/^StartupWMClass=//p' "$data/$wm_class.desktop")
check "the desktop entry names the window class ($entry_class)" test "$entry_class" = "$wm_class"
check "the window's class and name are the desktop entry's StartupWMClass" \
  test "$(xprop -id "$window" WM_CLASS)" = "WM_CLASS(STRING) = \"$entry_class\", \"$entry_class\""
sizes=$(icon_sizes "$window" | sort -n | tr '\n' ' ')
check "the window carries the product icon at 16 to 128 pixels ($sizes)" \
  test "$sizes" = "16x16 24x24 32x32 48x48 64x64 128x128 "

# A second start with arguments of its own hands over and ends with 0.
xdotool windowminimize --sync "$window" 2>/dev/null || true
status=0
timeout 20 "$TESSALY" --bogus --start-minimised -x 2>"$profile/second-stderr" || status=$?
check "a second start with unknown arguments ends with 0 (status $status)" test "$status" = 0
main_window_viewable() { xwininfo -id "$window" | grep -q 'Map State: IsViewable'; }
check "the running window comes back" wait_for 10 main_window_viewable
check "the second start named its unknown arguments" \
  grep -qx '\[tessaly\] ignoring unknown arguments: --bogus -x' "$profile/second-stderr"

kill -TERM "$tessaly_pid"
await_exit "$tessaly_pid" 20
check "the program ends with status 0" test "$exit_status" = 0
finish
