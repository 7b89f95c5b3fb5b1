#!/usr/bin/env bash
# The title bar that the program draws into the stand-in provider's page
# (run inside scripts/sandbox), clicked as a user clicks it: Refresh loads
# the home page again, Maximize maximizes and restores, Minimize iconifies,
# Close hides the window to the tray, whose Activate brings it back. The
# buttons' navigations never reach the provider.
TESSALY=$1
[[ -z "${E2E_TRACE:-}" ]] || set -x
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/panel.sh"
source "$(dirname "$0")/../provider/e2e.sh"
require_sandbox

app=www.veltracloud.test

main_window_is() {  # main_window_is IsViewable|IsUnMapped
  local window
  window=$(main_window_id)
  [[ -n $window ]] && xwininfo -id "$window" | grep -q "Map State: $1"
}

wm_state_has() {  # wm_state_has ATOM
  xprop -id "$(main_window_id)" _NET_WM_STATE 2>/dev/null | grep -q "$1"
}

wm_state_lacks() { ! wm_state_has "$1"; }

# Takes a screenshot and finds the buttons on it, at the right end of the
# window as it is now: a page that has not yet laid itself out at a new
# size shows them elsewhere, and is looked at again.
locate_buttons() {  # locate_buttons NAME
  local width
  screenshot_main_window "$1" && find_title_bar_buttons "$1" || return 1
  width=$(xwininfo -id "$(main_window_id)" | sed -n 's/.*Width: *//p')
  ((bar_close > width - 60))
}

fresh_profile
panel_start
panel '{"cmd": "own"}'
start_tessaly
check "the tray item registers" panel_wait_event '"event": "registered"' 20
check "the application page loads" wait_for 40 saw_request host=$app q.tag=settled
check "the window shows" wait_for 20 main_window_is IsViewable
check "the title bar's buttons are found" wait_for 10 locate_buttons start

mark=$(request_mark)
check "Refresh can be clicked" click_in_main_window "$bar_refresh" "$bar_y"
check "Refresh loads the home page again" wait_for 20 saw_request_since "$mark" host=$app path=/ method=GET
check "the reloaded page has its title bar" wait_for 20 saw_request_since "$mark" host=$app q.tag=settled q.chrome=1

check "Maximize can be clicked" click_in_main_window "$bar_maximize" "$bar_y"
check "the window is maximized" wait_for 10 wm_state_has _NET_WM_STATE_MAXIMIZED_HORZ
check "the maximized window's buttons are found" wait_for 10 locate_buttons maximized
check "the maximized window still shows the title bar" title_bar_drawn maximized
check "Maximize again can be clicked" click_in_main_window "$bar_maximize" "$bar_y"
check "the window is restored" wait_for 10 wm_state_lacks _NET_WM_STATE_MAXIMIZED_HORZ
check "the restored window's buttons are found" wait_for 10 locate_buttons restored

check "Minimize can be clicked" click_in_main_window "$bar_minimize" "$bar_y"
check "the window is minimized" wait_for 10 wm_state_has _NET_WM_STATE_HIDDEN
check "the tray's Activate can be sent" \
  panel '{"cmd": "item-call", "method": "Activate", "signature": "(ii)", "args": [0, 0]}'
check "Activate brings the minimized window back" wait_for 10 wm_state_lacks _NET_WM_STATE_HIDDEN
check "the window's buttons are found again" wait_for 10 locate_buttons activated

check "Close can be clicked" click_in_main_window "$bar_close" "$bar_y"
check "Close hides the window" wait_for 10 main_window_is IsUnMapped
check "the program keeps running" kill -0 "$tessaly_pid"
check "the tray's Activate can be sent after Close" \
  panel '{"cmd": "item-call", "method": "Activate", "signature": "(ii)", "args": [0, 0]}'
check "Activate shows the window again" wait_for 10 main_window_is IsViewable

check "no button's navigation reached the provider" \
  bash -c '! grep -q "__kumulo_win_chrome__" "$1"' _ "$TESSALY_PROVIDER_LOG"

kill -TERM "$tessaly_pid"
await_exit "$tessaly_pid" 20
check "SIGTERM ends the program with status 0" test "$exit_status" = 0
panel_stop
finish_sandboxed
