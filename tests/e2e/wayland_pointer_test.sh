#!/usr/bin/env bash
# The mouse on Wayland (sway, inside scripts/sandbox with
# TESSALY_WAYLAND_COMPOSITOR=sway, whose virtual pointer gives the program
# real pointer events): a press on the title bar's empty part and a drag
# move the floating window with the pointer, which the compositor does only
# for a move asked with that press's serial; the release ends the move.
# Clicks on the title bar's buttons: Refresh loads the home page again,
# Close hides the window, and the tray's Activate brings it back.
# Not here: a resize by the window's edges. The program's frameless window
# has GTK's frame on Wayland, whose resize borders lie in its shadow,
# outside the window's geometry, and sway hands a press there to no window
# (wayland_frame_test.sh shows them under a weston nested in sway).
TESSALY=$1
[[ -z "${E2E_TRACE:-}" ]] || set -x
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/panel.sh"
source "$(dirname "$0")/../provider/e2e.sh"
require_sandbox
require_sway

app=www.veltracloud.test

fresh_profile
panel_start
panel '{"cmd": "own"}'
start_tessaly
check "the tray item registers" panel_wait_event '"event": "registered"' 20
check "the application page loads with its title bar" wait_for 40 saw_request host=$app q.tag=settled q.chrome=1
check "the window shows" wait_for 20 sway_window_is "$wm_class" visible
# sway tiles windows; one that the user moves about floats.
swaymsg "[app_id=\"$wm_class\"] floating enable" >/dev/null
check "the window floats, drawn at its floating size" wait_for 10 sway_window_is "$wm_class" floating drawn

box() { sway_window_box "$wm_class"; }
# Waits until the window's box is no longer BOX, and prints the new one.
box_changed_from() {  # box_changed_from BOX
  local now
  now=$(box)
  [[ -n "$now" && "$now" != "$1" ]] && echo "$now"
}
# The compositor follows the pointer only from the moment that the program
# asks it to, after the page has seen the press: until the window's box
# changes, the pointer goes on moving by DX DY a time.
drag_until_moved() {  # drag_until_moved BOX DX DY: prints the new box
  local deadline=$((SECONDS + 20)) now
  until now=$(box_changed_from "$1"); do
    ((SECONDS < deadline)) && pointer_do by "$2" "$3" || return 1
    sleep 0.1
  done
  echo "$now"
}
# The window is of the same size as in BOX, moved by DX DY.
box_is() {  # box_is BOX DX DY
  local x y w h
  read -r x y w h <<<"$1"
  [[ "$(box)" == "$((x + $2)) $((y + $3)) $w $h" ]]
}

# A move: press on the title bar's empty filler (the 28 pixels at the top,
# left of the buttons), drag, release.
read -r x y w h <<<"$(box)"
check "the pointer goes to the title bar" pointer_do at $((x + 200)) $((y + 14))
check "the title bar can be pressed" pointer_do press
began=$(drag_until_moved "$x $y $w $h" 1 1) || true
check "dragging the title bar moves the window" test -n "$began"
if [[ -n "$began" ]]; then
  check "the pointer drags on" pointer_do by 150 100
  check "the window follows the pointer" wait_for 10 box_is "$began" 150 100
  check "the button can be released" pointer_do release
  moved=$(box)
  check "the pointer moves on" pointer_do by 60 40
  check "after the release the window stays where it is" box_is "$moved" 0 0
fi

# Clicks on the title bar's buttons, 46 pixels wide each at its right end:
# Refresh, Minimize, Maximize, Close.
click_at() { pointer_do at "$1" "$2" && pointer_do press && pointer_do release; }
read -r x y w h <<<"$(box)"
mark=$(request_mark)
check "Refresh can be clicked" click_at $((x + w - 46 * 3 - 23)) $((y + 14))
check "Refresh loads the home page again" wait_for 20 saw_request_since "$mark" host=$app path=/ method=GET
check "the reloaded page has its title bar" wait_for 20 saw_request_since "$mark" host=$app q.tag=settled q.chrome=1
read -r x y w h <<<"$(box)"
window_gone() { ! sway_windows | grep -q "^$wm_class "; }
check "Close can be clicked" click_at $((x + w - 23)) $((y + 14))
check "Close hides the window" wait_for 10 window_gone
check "the program keeps running" kill -0 "$tessaly_pid"
check "the tray's Activate can be sent" \
  panel '{"cmd": "item-call", "method": "Activate", "signature": "(ii)", "args": [0, 0]}'
check "Activate shows the window again" wait_for 10 sway_window_is "$wm_class" visible

kill -TERM "$tessaly_pid"
await_exit "$tessaly_pid" 20
check "SIGTERM ends the program with status 0" test "$exit_status" = 0
panel_stop
finish_sandboxed
