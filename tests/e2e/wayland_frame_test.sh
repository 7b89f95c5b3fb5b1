#!/usr/bin/env bash
# The borderless window's frame on Wayland with a real pointer: a press on
# its right edge, on its bottom edge and on its bottom right corner and a
# drag resize the window by the drag, and the title bar's Maximize and
# Minimize change the window's state, clicked as a user clicks them.
#
# The program runs under a weston nested in the sway session (inside
# scripts/sandbox with TESSALY_WAYLAND_COMPOSITOR=sway): weston with its
# Wayland backend is a window of sway, whose virtual pointer
# (wayland_pointer.py) moves over it, and weston hands what its seat gets
# to its own clients. sway alone gives no input to the resize borders,
# which GTK's frame puts into the window's shadow, outside the window's
# geometry, and it does not minimise; the headless weston has no seat at
# all. The nested weston gives the resize borders their input and does
# minimise, and tells what it does as the headless one does (its protocol
# log, screenshots of its screen).
TESSALY=$1
[[ -z "${E2E_TRACE:-}" ]] || set -x
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../provider/e2e.sh"
require_sandbox
require_sway

app=www.veltracloud.test
nest=wayland-nest
nest_dir=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-nest.XXXXXX")
nest_pid= nest_protocol_pid=
stop_nest() {
  [[ -z "$nest_protocol_pid" ]] || kill "$nest_protocol_pid" 2>/dev/null || true
  [[ -z "$nest_pid" ]] || kill "$nest_pid" 2>/dev/null || true
  rm -rf "$nest_dir"
}
trap stop_nest EXIT

# The nested weston's screen, smaller than sway's so that its window and
# its frame fit on it; the session's weston.ini otherwise.
screen_width=1600 screen_height=900
cat >"$nest_dir/weston.ini" <<'INI'
[core]
xwayland=false
idle-time=0

[shell]
background-color=0xff0000ff
panel-position=none
locking=false
animation=none
close-animation=none
startup-animation=none
focus-animation=none
INI
weston --backend=wayland-backend.so --use-pixman --width=$screen_width --height=$screen_height \
  --socket=$nest --idle-time=0 --config="$nest_dir/weston.ini" --debug --log="$nest_dir/weston.log" \
  2>"$nest_dir/weston.stderr" &
nest_pid=$!
nest_up() {
  grep -q "launching '.*weston-desktop-shell'" "$nest_dir/weston.log" 2>/dev/null &&
    WAYLAND_DISPLAY=$nest weston-info >/dev/null 2>&1
}
check "weston starts inside sway" wait_for 20 nest_up

# Where the nested weston's screen is on sway's: the box of its background's
# colour on a screenshot of sway's screen, "X Y" of its top left corner once
# it is as large as the nested screen.
nest_origin() {
  local shot box
  shot=$(mktemp "${TMPDIR:-/tmp}/tessaly-screen.XXXXXX.png")
  grim "$shot" &&
    box=$(convert "$shot" -fill black +opaque '#0000ff' -fill white -opaque '#0000ff' \
      -bordercolor black -border 1 -format '%@' info: 2>/dev/null)
  rm -f "$shot"
  [[ $box == "${screen_width}x${screen_height}+"* ]] || return 1
  [[ $box =~ \+([0-9]+)\+([0-9]+)$ ]] && echo "$((BASH_REMATCH[1] - 1)) $((BASH_REMATCH[2] - 1))"
}
origin=
find_origin() { origin=$(nest_origin); }
check "sway shows the nested weston's screen" wait_for 20 find_origin
read -r origin_x origin_y <<<"$origin"

# From here on the session is the nested weston's, as the headless weston's
# would be (lib.sh), but for the pointer, which stays sway's and moves in
# the nested screen's coordinates.
export WAYLAND_DISPLAY=$nest TESSALY_WAYLAND_COMPOSITOR=weston
export TESSALY_WAYLAND_PROTOCOL_LOG="$nest_dir/wayland-protocol.log"
: >"$TESSALY_WAYLAND_PROTOCOL_LOG"
weston-debug proto 2>/dev/null > >(grep --line-buffered -E 'xdg_toplevel' |
  grep --line-buffered -v 'set_m[ai][nx]_size' >"$TESSALY_WAYLAND_PROTOCOL_LOG") &
nest_protocol_pid=$!
protocol_connected() { ls -l "/proc/$nest_protocol_pid/fd" 2>/dev/null | grep -q 'socket:'; }
check "weston-debug follows the nested weston" wait_for 10 protocol_connected
((failures == 0)) || finish_sandboxed
pointer_to() { pointer_do at $((origin_x + $1)) $((origin_y + $2)); }

# weston draws the pointer into its screen, and so into its screenshots,
# where it would count as part of a window; and it keeps it where it was
# when the pointer leaves its screen or goes onto the border of its own
# window on sway, a few pixels into its screen. The pointer is parked near
# the screen's top left corner before a window is measured, and the shots
# have that corner painted over with the background: as no window fits
# into it, a window's box stays the same.
park_pointer() { pointer_to 20 20; }
screenshot_screen() {  # screenshot_screen FILE
  local dir status=0
  dir=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-shot.XXXXXX")
  (cd "$dir" && weston-screenshooter >/dev/null 2>&1) &&
    convert "$dir"/wayland-screenshot*.png -fill '#0000ff' -draw 'rectangle 0,0 63,63' "$1" || status=1
  rm -rf "$dir"
  return "$status"
}

fresh_profile
start_tessaly
check "the application page loads with its title bar" wait_for 40 saw_request host=$app q.tag=settled q.chrome=1
check "the window shows" wait_for 20 main_window_shown

# The window's box on the nested screen, "WIDTH HEIGHT X Y", once two
# screenshots in a row agree on it.
steady_box() {
  local first
  first=$(wayland_window_box) && [[ -n "$first" && "$(wayland_window_box)" == "$first" ]] && echo "$first"
}
box=
find_box() { box=$(steady_box); }
# The size that weston last gave the window, "WIDTH HEIGHT".
configured_size() { wayland_toplevels | tail -n 1 | cut -d' ' -f3,4; }

# A resize: a press at X Y, just outside the window's edge (or corner), in
# the shadow where GTK's frame takes it as a resize, and a drag by DRAG_X
# DRAG_Y, which stays on the nested screen (weston loses a pointer that
# goes off it onto its window's border). weston resizes only
# from the moment that the program asks it to, after the press has reached
# the window: until weston's size changes, the pointer goes on by a pixel
# at a time. The window is then as large as before and the whole drag.
resize_by() {  # resize_by WHAT X Y DRAG_X DRAG_Y
  local what=$1 x=$2 y=$3 dx=$4 dy=$5 w h before step_x step_y moved_x=0 moved_y=0 deadline
  check "the window's box is found before $what" wait_for 10 find_box
  read -r w h _ <<<"$box"
  before=$(configured_size)
  step_x=$((dx > 0 ? 1 : dx < 0 ? -1 : 0)) step_y=$((dy > 0 ? 1 : dy < 0 ? -1 : 0))
  check "the pointer goes to $what" pointer_to "$x" "$y"
  check "$what can be pressed" pointer_do press
  deadline=$((SECONDS + 20))
  while [[ "$(configured_size)" == "$before" ]] && ((SECONDS < deadline)); do
    pointer_do by "$step_x" "$step_y" || break
    moved_x=$((moved_x + step_x)) moved_y=$((moved_y + step_y))
    sleep 0.1
  done
  check "dragging $what resizes the window" test "$(configured_size)" != "$before"
  check "the pointer drags on" pointer_do by $((dx - moved_x)) $((dy - moved_y))
  check "the button can be released" pointer_do release
  check "the pointer can be parked" park_pointer
  check "weston sizes the window by the drag of $what" \
    wait_for 10 wayland_toplevel_is live $((w + dx)) $((h + dy))
  check "the window is drawn at that size" wait_for 10 box_size_is $((w + dx)) $((h + dy))
}
box_size_is() { find_box && [[ "${box% * *}" == "$1 $2" ]]; }

check "the pointer can be parked" park_pointer
check "the window's box is found" wait_for 10 find_box
read -r w h x y <<<"$box"
resize_by "the right edge" $((x + w + 3)) $((y + h / 2)) 120 0
read -r w h x y <<<"$box"
resize_by "the bottom edge" $((x + w / 2)) $((y + h + 3)) 0 -80
read -r w h x y <<<"$box"
resize_by "the bottom right corner" $((x + w + 3)) $((y + h + 3)) 100 60

# The title bar's buttons, 46 pixels wide each at its right end, in its 28
# pixels at the top: Refresh, Minimize, Maximize, Close.
click_at() { pointer_to "$1" "$2" && pointer_do press && pointer_do release && park_pointer; }
read -r w h x y <<<"$box"
check "Maximize can be clicked" click_at $((x + w - 46 - 23)) $((y + 14))
check "the window is maximized" wait_for 10 main_window_maximized
check "Maximize again can be clicked" click_at $((screen_width - 46 - 23)) 14
check "the window is restored" wait_for 10 main_window_restored
check "the restored window has its size again" wait_for 10 box_size_is "$w" "$h"
read -r w h x y <<<"$box"
check "Minimize can be clicked" click_at $((x + w - 46 * 2 - 23)) $((y + 14))
check "the window is minimized" wait_for 10 main_window_minimized

kill -TERM "$tessaly_pid"
await_exit "$tessaly_pid" 20
check "SIGTERM ends the program with status 0" test "$exit_status" = 0
((failures == 0)) || cp "$nest_dir/weston.log" "$(output_dir)/" 2>/dev/null || true
finish_sandboxed
