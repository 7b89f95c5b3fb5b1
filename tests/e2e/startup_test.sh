#!/usr/bin/env bash
# The real program on a fresh profile, started minimised: one hidden,
# borderless 1280 x 800 window titled Tessaly, the web view's data folder,
# and the first SIGTERM held back until the exit-persist worker has run,
# then status 0. (A normal start shows the window: window_test.sh; with no
# tray host to show the icon, starting minimised minimises it instead:
# tray_host_test.sh.)
TESSALY=$1
[[ -z "${E2E_TRACE:-}" ]] || set -x
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/panel.sh"

fresh_profile
panel_start
panel '{"cmd": "own"}'
start_tessaly --start-minimised
check "one main window appears" wait_for 20 has_settled_main_window
window=$(main_window_id)
[[ -n "$window" ]] || { finish; exit 1; }

info=$(xwininfo -id "$window")
check "inner size 1280 x 800" grep -q 'Width: 1280' <<<"$info"
check "inner size 1280 x 800 (height)" grep -q 'Height: 800' <<<"$info"
check "hidden when started minimised" grep -q 'Map State: IsUnMapped' <<<"$info"
# Motif hints with the decorations flag set and no decorations: no title bar
# or border from the window manager.
check "undecorated" grep -q '_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0' \
  <<<"$(xprop -id "$window" _MOTIF_WM_HINTS)"
check "the web view's data folder exists" \
  test -d "$XDG_DATA_HOME/org.tessalyproject.tessaly/webview"

kill -TERM "$tessaly_pid"
await_exit "$tessaly_pid" 20
check "SIGTERM ends the program with status 0" test "$exit_status" = 0

# Two SIGTERMs in a row: the second is not held back.
fresh_profile
start_tessaly
wait_for 20 has_main_window || true
kill -TERM "$tessaly_pid"
kill -TERM "$tessaly_pid" 2>/dev/null || true
await_exit "$tessaly_pid" 20
check "a second SIGTERM ends the program with status 0" test "$exit_status" = 0

panel_stop
finish
