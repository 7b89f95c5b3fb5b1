#!/usr/bin/env bash
# The main window on the real program: a normal start shows it; the window
# manager's close request hides it to the tray and the program goes on; a
# second start hands over and ends with status 0 without a
# window of its own, and the running program's window comes back.
TESSALY=$1
[[ -z "${E2E_TRACE:-}" ]] || set -x
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/panel.sh"

main_window_is() {  # main_window_is IsViewable|IsUnMapped
  local window
  window=$(main_window_id)
  [[ -n $window ]] && xwininfo -id "$window" | grep -q "Map State: $1"
}

fresh_profile
# The tray needs a panel; without one it waits for one and the program runs
# on, but a panel makes this the usual desktop.
panel_start
panel '{"cmd": "own"}' || true
start_tessaly
check "a normal start shows the window" wait_for 20 main_window_is IsViewable
window=$(main_window_id)

xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4 2>/dev/null || true
check "a close request hides the window" wait_for 10 main_window_is IsUnMapped
check "the program goes on after the close request" kill -0 "$tessaly_pid"
check "the window is hidden, not gone" test "$(main_window_id)" = "$window"

# Three more starts: each hands over and ends with 0 on its own (the
# time-out only catches one that hangs; how quickly it ends is a matter for
# the benchmarks, not for a test on a busy machine).
statuses=()
for _ in 1 2 3; do
  timeout 20 "$TESSALY" 2>>"$profile/second-stderr"
  statuses+=($?)
done
check "a second start ends with status 0 (${statuses[*]})" test "${statuses[*]}" = "0 0 0"
check "the running program's window comes back" wait_for 10 main_window_is IsViewable
check "the second start opened no window" test "$(main_window_id | wc -l)" -eq 1
check "the first program still runs" kill -0 "$tessaly_pid"

kill -TERM "$tessaly_pid"
await_exit "$tessaly_pid" 20
check "the program ends with status 0" test "$exit_status" = 0
panel_stop
finish
