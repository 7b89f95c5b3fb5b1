#!/usr/bin/env bash
# The real program on a desktop where nothing shows its tray icon: with no
# StatusNotifierWatcher at all, and with a watcher that no host has
# registered with, starting minimised puts the window in the task bar
# (iconified) and a close request minimises it instead of hiding it; a
# second start brings it forward. Once a panel with a host comes, the item
# registers with it and the next close hides the window to the tray.
TESSALY=$1
[[ -z "${E2E_TRACE:-}" ]] || set -x
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/panel.sh"

# The main window's ICCCM state: Normal (shown), Iconic (minimised, still
# the window manager's to show in a task bar) or Withdrawn (hidden).
main_window_state_is() {  # main_window_state_is Normal|Iconic|Withdrawn
  local window state
  window=$(main_window_id)
  [[ -n $window ]] || return 1
  state=$(xprop -id "$window" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p')
  [[ "${state:-Withdrawn}" == "$1" ]]
}

second_start() { timeout 20 "$TESSALY" 2>>"$profile/second-stderr"; }

# Each part starts the program minimised with no tray host to show its icon,
# closes it, and brings it back with a second start.
without_host() {  # without_host PART
  check "started minimised, the window is in the task bar ($1)" wait_for 20 main_window_state_is Iconic
  check "a second start ends with status 0 ($1)" second_start
  check "the second start brings the window forward ($1)" wait_for 10 main_window_state_is Normal
  request_close
  check "a close request minimises the window ($1)" wait_for 10 main_window_state_is Iconic
  check "the program goes on ($1)" kill -0 "$tessaly_pid"
  check "a second start brings the minimised window forward ($1)" second_start
  check "the window is shown again ($1)" wait_for 10 main_window_state_is Normal
}

# Once a host shows the icon, a close hides the window to the tray.
with_host() {  # with_host PART
  request_close
  check "with a tray host, a close request hides the window ($1)" wait_for 10 main_window_state_is Withdrawn
  check "the tray's Activate brings it back ($1)" \
    panel '{"cmd": "item-call", "method": "Activate", "signature": "(ii)", "args": [0, 0]}'
  check "the window is shown from the tray ($1)" wait_for 10 main_window_state_is Normal
}

# No watcher at all; the panel comes later.
fresh_profile
panel_start
start_tessaly --start-minimised
without_host "no watcher"
panel '{"cmd": "own"}'
check "the item registers with the panel that came later" panel_wait_event '"event": "registered"' 20
with_host "panel came later"
kill -TERM "$tessaly_pid"
await_exit "$tessaly_pid" 20
check "the program ends with status 0 (no watcher)" test "$exit_status" = 0
panel '{"cmd": "release"}'

# A watcher with no host; a host registers later.
fresh_profile
: >"$panel_events"
panel '{"cmd": "own", "host": false}'
start_tessaly --start-minimised
check "the item registers with a watcher that has no host" panel_wait_event '"event": "registered"' 20
without_host "watcher without a host"
panel '{"cmd": "register-host"}'
with_host "host came later"
check "Quit can be clicked" panel_click Quit
await_exit "$tessaly_pid" 20
check "Quit ends the program with status 0" test "$exit_status" = 0

panel_stop
finish
