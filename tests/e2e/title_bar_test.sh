#!/usr/bin/env bash
# The title bar that the program draws into the stand-in provider's page
# (run inside scripts/sandbox), clicked as a user clicks it: Refresh loads
# the home page again, Maximize maximizes and restores, Minimize iconifies
# (the tray's Activate and a second start bring the window back), Close
# hides the window to the tray, whose Activate brings it back. The
# buttons' navigations never reach the provider. On Wayland, which has no
# pointer here, the page clicks its buttons itself.
TESSALY=$1
[[ -z "${E2E_TRACE:-}" ]] || set -x
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/panel.sh"
source "$(dirname "$0")/../provider/e2e.sh"
require_sandbox

app=www.veltracloud.test

fresh_profile
panel_start
panel '{"cmd": "own"}'
start_tessaly
check "the tray item registers" panel_wait_event '"event": "registered"' 20
check "the application page loads" wait_for 40 saw_request host=$app q.tag=settled
check "the window shows" wait_for 20 main_window_shown
check "the title bar's buttons are found" wait_for 10 locate_title_bar_buttons start

mark=$(request_mark)
check "Refresh can be clicked" click_title_bar_button refresh
check "Refresh loads the home page again" wait_for 20 saw_request_since "$mark" host=$app path=/ method=GET
check "the reloaded page has its title bar" wait_for 20 saw_request_since "$mark" host=$app q.tag=settled q.chrome=1

check "Maximize can be clicked" click_title_bar_button maximize
check "the window is maximized" wait_for 10 main_window_maximized
check "the maximized window's buttons are found" wait_for 10 locate_title_bar_buttons maximized
check "the maximized window still shows the title bar" title_bar_drawn maximized
check "Maximize again can be clicked" click_title_bar_button maximize
check "the window is restored" wait_for 10 main_window_restored
check "the restored window's buttons are found" wait_for 10 locate_title_bar_buttons restored

check "Minimize can be clicked" click_title_bar_button minimize
check "the window is minimized" wait_for 10 main_window_minimized
check "the tray's Activate can be sent" \
  panel '{"cmd": "item-call", "method": "Activate", "signature": "(ii)", "args": [0, 0]}'
check "Activate brings the minimized window back" wait_for 10 main_window_not_minimized
check "the window's buttons are found again" wait_for 10 locate_title_bar_buttons activated

# A second start brings a minimized window back too.
check "Minimize can be clicked again" click_title_bar_button minimize
check "the window is minimized again" wait_for 10 main_window_minimized
check "a second start ends with status 0" timeout 20 "$TESSALY" 2>>"$profile/second-stderr"
check "the second start brings the minimized window back" wait_for 10 main_window_not_minimized
check "the window's buttons are found after the second start" wait_for 10 locate_title_bar_buttons second-start

check "Close can be clicked" click_title_bar_button close
check "Close hides the window" wait_for 10 main_window_hidden
check "the program keeps running" kill -0 "$tessaly_pid"
check "the tray's Activate can be sent after Close" \
  panel '{"cmd": "item-call", "method": "Activate", "signature": "(ii)", "args": [0, 0]}'
check "Activate shows the window again" wait_for 10 main_window_shown

check "no button's navigation reached the provider" \
  bash -c '! grep -q "__kumulo_win_chrome__" "$1"' _ "$TESSALY_PROVIDER_LOG"

kill -TERM "$tessaly_pid"
await_exit "$tessaly_pid" 20
check "SIGTERM ends the program with status 0" test "$exit_status" = 0
panel_stop
finish_sandboxed
