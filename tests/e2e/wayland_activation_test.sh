#!/usr/bin/env bash
# A second start on a Wayland compositor that takes activation tokens (sway,
# inside scripts/sandbox with TESSALY_WAYLAND_COMPOSITOR=sway), while
# another program's window has the focus: a launcher's. Without a token the
# second start ends with status 0 and the compositor leaves the focus where
# it is: it lets no program take the focus on its own. With the token that
# a click on the launcher got from the compositor, as a launcher passes it
# in XDG_ACTIVATION_TOKEN, the second start ends with status 0 and the
# running program's window gets the focus. The click is a real pointer
# event, from the compositor's virtual pointer.
TESSALY=$1
[[ -z "${E2E_TRACE:-}" ]] || set -x
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/panel.sh"
source "$(dirname "$0")/../provider/e2e.sh"
require_sandbox
if ! on_sway; then
  echo "FAILED: runs in the sway session (TESSALY_SESSION_TYPE=wayland TESSALY_WAYLAND_COMPOSITOR=sway)"
  exit 1
fi

here=$(dirname "$0")
app=www.veltracloud.test
launcher=launcher

fresh_profile
panel_start
panel '{"cmd": "own"}'

# What the compositor says about windows, from before the program starts.
/usr/bin/python3 "$here/sway_windows.py" events >"$profile/events" 2>&1 &
events_pid=$!
check "sway takes a subscription to its window events" wait_for 10 grep -qx subscribed "$profile/events"

start_tessaly
check "the tray item registers" panel_wait_event '"event": "registered"' 20
check "the application page loads" wait_for 40 saw_request host=$app q.tag=settled
check "the program's window shows and has the focus" wait_for 20 sway_window_is "$wm_class" visible focused

# A mouse, plugged in for the rest of the test.
check "the compositor takes a virtual pointer" pointer_start

/usr/bin/python3 "$here/wayland_launcher.py" Launcher >"$profile/launcher" 2>"$profile/launcher.stderr" &
launcher_pid=$!
check "a new window, the launcher's, takes the focus" wait_for 20 sway_window_is "$launcher" visible focused
check "the program's window has lost it" sway_window_is "$wm_class" visible '!focused'
events_mark=$(wc -l <"$profile/events")

timeout 20 "$TESSALY" 2>>"$profile/second-stderr"
check "a second start without a token ends with status 0" test "$?" = 0

# A click on the launcher, which asks the compositor for a token for it.
launcher_token() { sed -n 's/^token \(.*\)/\1/p' "$profile/launcher" | tail -n 1; }
has_token() { [[ -n "$(launcher_token)" ]]; }
check "the launcher can be clicked" click_on "$launcher"
check "the click gets the launcher a token from the compositor" wait_for 10 has_token
token=$(launcher_token)
check "the compositor has activation tokens" test "$token" != -

XDG_ACTIVATION_TOKEN=$token timeout 20 "$TESSALY" 2>>"$profile/second-stderr"
check "a second start with the launcher's token ends with status 0" test "$?" = 0
check "the program's window gets the focus" wait_for 10 sway_window_is "$wm_class" visible focused
check "the launcher's window has lost it" sway_window_is "$launcher" '!focused'

# The compositor's events come in order: once the launcher's close is
# among them, so is whatever the start without a token caused. Only the
# start with the token gave the program's window the focus, and neither
# marked it urgent.
swaymsg "[app_id=\"$launcher\"]" kill >/dev/null
check "the launcher closes" wait_for 10 grep -qx "close $launcher" "$profile/events"
window_events() {  # window_events CHANGE: the program's window's, after the mark and before the close
  tail -n "+$((events_mark + 1))" "$profile/events" | sed "/^close $launcher\$/q" | grep -cx "$1 $wm_class" || true
}
check "the program's window got the focus once ($(window_events focus))" test "$(window_events focus)" = 1
check "the program's window was not marked urgent" test "$(window_events urgent)" = 0
check "the second starts opened no window" test "$(sway_windows | grep -c "^$wm_class ")" = 1

pointer_stop
kill "$events_pid" 2>/dev/null || true
kill -TERM "$tessaly_pid"
await_exit "$tessaly_pid" 20
check "SIGTERM ends the program with status 0" test "$exit_status" = 0
await_exit "$launcher_pid" 10
panel_stop
finish_sandboxed
