#!/usr/bin/env bash
# A second start on a Wayland compositor that takes activation tokens (sway,
# inside scripts/sandbox with TESSALY_WAYLAND_COMPOSITOR=sway), while
# another program's window has the focus: a launcher's. Without a token the
# second start ends with status 0 and the compositor leaves the focus where
# it is: it lets no program take the focus on its own. With the token that
# a click on the launcher got from the compositor, as a launcher passes it
# in XDG_ACTIVATION_TOKEN, the second start ends with status 0 and the
# running program's window gets the focus. The tray's Activate likewise,
# with the token that a Wayland panel hands over before it. The clicks are
# real pointer events, from the compositor's virtual pointer.
TESSALY=$1
[[ -z "${E2E_TRACE:-}" ]] || set -x
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/panel.sh"
source "$(dirname "$0")/../provider/e2e.sh"
require_sandbox
require_sway

here=$(dirname "$0")
app=www.veltracloud.test
launcher=launcher

fresh_profile
panel_start
panel '{"cmd": "own"}'

# What the compositor says about windows, from before the program starts.
: >"$profile/events"
/usr/bin/python3 "$here/sway_windows.py" events >>"$profile/events" 2>&1 &
events_pid=$!
check "sway takes a subscription to its window events" wait_for 10 grep -qx subscribed "$profile/events"

start_tessaly
check "the tray item registers" panel_wait_event '"event": "registered"' 20
check "the application page loads" wait_for 40 saw_request host=$app q.tag=settled
check "the program's window shows and has the focus" wait_for 20 sway_window_is "$wm_class" visible focused

/usr/bin/python3 "$here/wayland_launcher.py" Launcher >"$profile/launcher" 2>"$profile/launcher.stderr" &
launcher_pid=$!
check "a new window, the launcher's, takes the focus" wait_for 20 sway_window_is "$launcher" visible focused
check "the program's window has lost it" sway_window_is "$wm_class" visible '!focused'

# The compositor's events come in order: once a mark put on the launcher's
# window is among them, so is everything that the compositor did before.
# Sets events_at to the number of events up to that mark (not to be run
# in a subshell, which would keep the count of marks to itself).
syncs=0
marks_at_least() { (($(grep -cx "mark $launcher" "$profile/events") >= $1)); }
events_now() {
  events_at=
  syncs=$((syncs + 1))
  swaymsg -- "[app_id=\"$launcher\"] mark --add sync$syncs" >/dev/null || return 1
  wait_for 10 marks_at_least "$syncs" || return 1
  events_at=$(grep -nx "mark $launcher" "$profile/events" | sed -n "${syncs}p" | cut -d: -f1)
}
# How many events of kind CHANGE the program's window had between two of
# those points.
window_events() {  # window_events FROM TO CHANGE
  (($1 < $2)) || { echo "window_events: no events between $1 and $2" >&2; return 1; }
  sed -n "$(($1 + 1)),$2p" "$profile/events" | grep -cx "$3 $wm_class" || true
}

# A click on the launcher, which asks the compositor for a token for it;
# sets token.
tokens() { grep -c '^token ' "$profile/launcher" || true; }
more_tokens_than() { (($(tokens) > $1)); }
click_for_token() {
  local before
  before=$(tokens)
  click_on "$launcher" && wait_for 10 more_tokens_than "$before" || return 1
  token=$(sed -n 's/^token \(.*\)/\1/p' "$profile/launcher" | tail -n 1)
  [[ -n "$token" && "$token" != - ]]
}

check "sway marks where its events are before the second starts" events_now
from=$events_at
status=0
timeout 20 "$TESSALY" 2>>"$profile/second-stderr" || status=$?
check "a second start without a token ends with status 0 ($status)" test "$status" = 0
check "a click on the launcher gets it a token from the compositor" click_for_token
status=0
XDG_ACTIVATION_TOKEN=$token timeout 20 "$TESSALY" 2>>"$profile/second-stderr" || status=$?
check "a second start with the launcher's token ends with status 0 ($status)" test "$status" = 0
check "the program's window gets the focus" wait_for 10 sway_window_is "$wm_class" visible focused
check "the launcher's window has lost it" sway_window_is "$launcher" '!focused'
check "sway marks where its events are after the second starts" events_now
to=$events_at
check "only the start with the token gave the program's window the focus ($(window_events "$from" "$to" focus))" \
  test "$(window_events "$from" "$to" focus)" = 1
check "neither start marked the program's window urgent" test "$(window_events "$from" "$to" urgent)" = 0
check "the second starts opened no window" test "$(sway_windows | grep -c "^$wm_class ")" = 1

# The tray's Activate in the same way: a Wayland panel hands over the
# token of the user's click on the icon (ProvideXdgActivationToken) just
# before Activate. The launcher's click stands in for the click on the
# panel's icon.
activate() { panel '{"cmd": "item-call", "method": "Activate", "signature": "(ii)", "args": [0, 0]}'; }
check "a click on the launcher gives it the focus back" click_for_token
check "the launcher has the focus again" wait_for 10 sway_window_is "$launcher" focused
check "sway marks where its events are before the Activates" events_now
from=$events_at
check "the tray's Activate without a token can be sent" activate
check "a click on the launcher gets it another token" click_for_token
check "the panel can hand over the token" \
  panel "{\"cmd\": \"item-call\", \"method\": \"ProvideXdgActivationToken\", \"signature\": \"(s)\", \"args\": [\"$token\"]}"
check "the tray's Activate with the token can be sent" activate
check "the tray's Activate with the token gives the program's window the focus" \
  wait_for 10 sway_window_is "$wm_class" visible focused
check "sway marks where its events are after the Activates" events_now
to=$events_at
check "only the Activate with the token gave the program's window the focus ($(window_events "$from" "$to" focus))" \
  test "$(window_events "$from" "$to" focus)" = 1
check "neither Activate marked the program's window urgent" test "$(window_events "$from" "$to" urgent)" = 0

kill "$events_pid" 2>/dev/null || true
kill -TERM "$tessaly_pid"
await_exit "$tessaly_pid" 20
check "SIGTERM ends the program with status 0" test "$exit_status" = 0
swaymsg -- "[app_id=\"$launcher\"] kill" >/dev/null || true
await_exit "$launcher_pid" 10
check "the launcher ends when sway closes its window" test "$exit_status" = 0
panel_stop
finish_sandboxed
