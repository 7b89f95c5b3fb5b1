# Helpers for end-to-end tests that run the real tessaly binary inside a
# private desktop session (see tests/desktop-session), X11 or Wayland as
# TESSALY_SESSION_TYPE says. Source this file; it expects TESSALY to name the
# binary.

set -euo pipefail

session_type=${TESSALY_SESSION_TYPE:-x11}
on_wayland() { [[ $session_type == wayland ]]; }
# The Wayland session's compositor: weston, or sway (tests/desktop-session).
on_sway() { on_wayland && [[ ${TESSALY_WAYLAND_COMPOSITOR:-weston} == sway ]]; }

failures=0

check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}

# A fresh, empty set of XDG folders for one start of the program.
profiles=()
fresh_profile() {
  profile=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-e2e.XXXXXX")
  profiles+=("$profile")
  export XDG_DATA_HOME="$profile/data" XDG_CONFIG_HOME="$profile/config" \
    XDG_CACHE_HOME="$profile/cache"
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
}

# The program's cookies.json, and whether it holds a cookie.
cookie_store() { echo "$XDG_DATA_HOME/org.tessalyproject.tessaly/cookies.json"; }

stored_cookie_has() {  # stored_cookie_has NAME VALUE DOMAIN
  python3 - "$(cookie_store)" "$@" <<'PY'
import json, sys
path, name, value, domain = sys.argv[1:5]
try:
    cookies = json.load(open(path))
except (OSError, ValueError):
    sys.exit(1)
sys.exit(0 if any(c.get("name") == name and c.get("value") == value and c.get("domain") == domain
                  for c in cookies) else 1)
PY
}

# Puts a cookie into the web view's own cookie database (libsoup's table)
# before the program starts, as an earlier run leaves it. Not an auth
# cookie: the save after a provider page has loaded writes only a sign-in,
# so the poll or the exit path is what writes this one.
seed_web_view_cookie() {  # NAME VALUE DOMAIN
  local folder="$XDG_DATA_HOME/org.tessalyproject.tessaly/webview"
  mkdir -p "$folder"
  chmod 700 "$XDG_DATA_HOME/org.tessalyproject.tessaly" "$folder"
  python3 - "$folder/cookies.sqlite" "$@" <<'EOF'
import sqlite3, sys, time
path, name, value, domain = sys.argv[1:5]
db = sqlite3.connect(path)
db.execute("CREATE TABLE IF NOT EXISTS moz_cookies (id INTEGER PRIMARY KEY, name TEXT, value TEXT, host TEXT,"
           " path TEXT, expiry INTEGER, lastAccessed INTEGER, isSecure INTEGER, isHttpOnly INTEGER,"
           " sameSite INTEGER)")
now = int(time.time())
db.execute("INSERT INTO moz_cookies (name, value, host, path, expiry, lastAccessed, isSecure, isHttpOnly, sameSite)"
           " VALUES (?, ?, ?, '/', ?, ?, 1, 1, 1)", (name, value, domain, now + 86400, now))
db.commit()
EOF
}

# The cookie restore at start found no cookies.json.
restore_done() { grep -q '^\[cookies\] no persisted cookies$' "$profile/stderr"; }

start_tessaly() {  # start_tessaly [ARGS...]; sets tessaly_pid, stderr in $profile/stderr
  [[ -z "${TESSALY_WAYLAND_PROTOCOL_LOG:-}" ]] || wayland_mark=$(wc -l <"$TESSALY_WAYLAND_PROTOCOL_LOG")
  "$TESSALY" "$@" 2>"$profile/stderr" &
  tessaly_pid=$!
}

# Waits up to SECONDS for COMMAND to succeed.
wait_for() {  # wait_for SECONDS COMMAND...
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# The program's window class and name (WM_CLASS), which its desktop entry
# names as StartupWMClass: the application identifier.
wm_class=org.tessalyproject.tessaly

# The sizes in a window's icon property (_NET_WM_ICON), "WxH" one a line.
icon_sizes() {  # icon_sizes WINDOW
  xprop -id "$1" _NET_WM_ICON 2>/dev/null | sed -n 's/.*Icon (\([0-9]*\) x \([0-9]*\)).*/\1x\2/p'
}

# The X11 window of the program's main window: the one titled exactly
# "Tessaly" among the program's windows, leaving out GDK's client leader
# (never shown), which carries the application's name as its title.
main_window_id() {
  local id ids attempt
  # A search that meets a window being destroyed meanwhile (the engine
  # makes and drops windows of its own while the program starts) fails as a
  # whole; another search a moment later sees the windows as they are.
  for attempt in 1 2 3 4 5; do
    ids=$(xdotool search --classname "^${wm_class//./\\.}\$" 2>/dev/null) && [[ -n $ids ]] && break
    sleep 0.1
  done
  for id in $ids; do
    [[ "$(xprop -id "$id" WM_CLIENT_LEADER 2>/dev/null)" != *"# $(printf '0x%x' "$id")" ]] || continue
    # The page's tooltips are windows of the program too, named after it.
    [[ "$(xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null)" != *_NET_WM_WINDOW_TYPE_TOOLTIP* ]] || continue
    if [[ "$(xprop -id "$id" _NET_WM_NAME 2>/dev/null)" == *'= "Tessaly"' ]]; then
      echo "$id"
    fi
  done
}

has_main_window() { [[ -n "$(main_window_id)" ]]; }

# The window manager's close request for WINDOW (the main window when none
# is named), as its close button, its Alt+F4 binding and a task bar send it:
# _NET_CLOSE_WINDOW, which openbox turns into WM_DELETE_WINDOW. Not a key
# press: a key goes to whatever has the keyboard at that instant, and
# openbox now and then drops one that comes while it still raises a window
# that was just shown.
request_close() {  # request_close [WINDOW]
  local window=${1:-$(main_window_id)}
  [[ -n $window ]] && wmctrl -i -c "$window"
}

# The window is built with the window manager's frame and then switched to
# its own frameless one, which gives it a new X11 window; a test looks at it
# once the same single window has stood for a moment.
has_settled_main_window() {
  local first second
  first=$(main_window_id)
  [[ -n "$first" && "$first" != *$'\n'* ]] || return 1
  sleep 0.3
  second=$(main_window_id)
  [[ "$first" == "$second" ]]
}

# The state of the main window, in either session. On X11 the window
# manager's account of it (map state, _NET_WM_STATE); on Wayland the
# compositor's: its protocol messages about the program's toplevel (see
# wayland_windows.py) and what it puts on the screen, where anything that is
# not the session's plain background is a window; under sway its tree, where
# a hidden window is none.
main_window_shown() {
  if on_sway; then
    sway_window_is "$wm_class" visible
  elif on_wayland; then
    wayland_toplevel_is live && [[ -n "$(wayland_window_box)" ]]
  else
    main_window_map_state IsViewable
  fi
}

# Hidden, not closed: the program goes on. On Wayland hiding takes the
# toplevel away (a window never shown has none); nothing of the program is
# left on the screen.
main_window_hidden() {
  if on_sway; then
    [[ "$(main_window_count)" == 0 ]]
  elif on_wayland; then
    ! wayland_toplevel_is live && [[ -z "$(wayland_window_box)" ]]
  else
    main_window_map_state IsUnMapped
  fi
}

# The compositor made it as large as the screen (no panel in the session).
main_window_maximized() {
  if on_wayland; then
    wayland_toplevel_is live "$screen_width" "$screen_height" && [[ "$(wayland_window_box)" == "$screen_width $screen_height 0 0" ]]
  else
    wm_state_has _NET_WM_STATE_MAXIMIZED_HORZ
  fi
}

main_window_restored() {
  local box
  if on_wayland; then
    box=$(wayland_window_box)
    wayland_toplevel_is live && ! wayland_toplevel_is live "$screen_width" "$screen_height" &&
      [[ -n "$box" && "$box" != "$screen_width $screen_height 0 0" ]]
  else
    main_window_shown && ! wm_state_has _NET_WM_STATE_MAXIMIZED_HORZ
  fi
}

# A client is not told that it is minimized on Wayland: the window asked to
# be, its toplevel is still there and the screen does not show it.
main_window_minimized() {
  if on_wayland; then
    wayland_toplevel_is live any any 1 && [[ -z "$(wayland_window_box)" ]]
  else
    wm_state_has _NET_WM_STATE_HIDDEN
  fi
}

main_window_not_minimized() {
  if on_wayland; then
    main_window_shown
  else
    main_window_shown && ! wm_state_has _NET_WM_STATE_HIDDEN
  fi
}

# How many main windows the program has: on X11 its windows named
# "Tessaly", on Wayland its live toplevels named so; under sway its windows
# in sway's tree (where a tooltip or a menu is no window).
main_window_count() {
  if on_sway; then
    sway_windows | grep -c "^$wm_class " || true
  elif on_wayland; then
    wayland_toplevels | grep -c ' live ' || true
  else
    main_window_id | grep -c . || true
  fi
}

# How many windows of the program are shown: on X11 those of its class that
# are mapped, on Wayland its live toplevels.
shown_window_count() {
  local w
  if on_sway; then
    main_window_count
  elif on_wayland; then
    wayland_toplevels '*' | grep -c ' live ' || true
  else
    for w in $(xdotool search --classname "^${wm_class//./\\.}\$" 2>/dev/null); do
      xwininfo -id "$w" | grep -q 'Map State: IsViewable' && echo "$w"
    done | wc -l
  fi
}

main_window_map_state() {  # main_window_map_state IsViewable|IsUnMapped
  local window
  window=$(main_window_id)
  [[ -n $window ]] && xwininfo -id "$window" | grep -q "Map State: $1"
}

wm_state_has() {  # wm_state_has ATOM
  local window
  window=$(main_window_id)
  [[ -n $window ]] && xprop -id "$window" _NET_WM_STATE 2>/dev/null | grep -q "$1"
}

# The screen of the Wayland session (tests/desktop-session).
screen_width=1920 screen_height=1080

# A screenshot of the whole screen, as a PNG file.
screenshot_screen() {  # screenshot_screen FILE
  if on_sway; then
    grim "$1"
    return
  fi
  if on_wayland; then
    local dir status=0
    dir=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-shot.XXXXXX")
    (cd "$dir" && weston-screenshooter >/dev/null 2>&1) && mv "$dir"/wayland-screenshot*.png "$1" || status=1
    rm -rf "$dir"
    return "$status"
  fi
  import -window root "$1"
}

# The program's main windows (its toplevels titled TITLE, "*" for all) as
# the compositor tells of them, oldest first: one line each, "CLIENT
# live|gone WIDTH HEIGHT MINIMIZE" (wayland_windows.py). Only those since the
# last start_tessaly: the log does not tell when a client goes, so the
# windows of a program that has ended would look live.
wayland_mark=0
wayland_toplevels() {  # wayland_toplevels [TITLE]
  tail -n "+$((wayland_mark + 1))" "${TESSALY_WAYLAND_PROTOCOL_LOG:?not in a Wayland session under weston}" |
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/wayland_windows.py" - "${1:-Tessaly}" "$wm_class"
}

# Whether the program's newest toplevel is in that state; "any" (or
# nothing) matches every value of a field.
wayland_toplevel_is() {  # wayland_toplevel_is live|gone [WIDTH HEIGHT [MINIMIZE]]
  local want=("$@") got i
  read -r -a got <<<"$(wayland_toplevels | tail -n 1 | cut -d' ' -f2-)"
  ((${#got[@]} == 4)) || return 1
  for i in "${!want[@]}"; do
    [[ "${want[i]}" == any || "${want[i]}" == "${got[i]}" ]] || return 1
  done
}

# Where a window is on the Wayland screen, "WIDTH HEIGHT X Y": the box of
# every pixel that is neither the background (#0000ff) nor a window's shadow
# over it (pure blue, darker), so nothing when the screen shows no window.
# The screenshot stays in FILE when one is given.
wayland_window_box() {  # wayland_window_box [FILE]
  local shot=${1:-} box status=0
  [[ -n "$shot" ]] || shot=$(mktemp "${TMPDIR:-/tmp}/tessaly-screen.XXXXXX.png")
  if screenshot_screen "$shot"; then
    box=$(convert "$shot" -channel RG -separate +channel -evaluate-sequence max -threshold 0 \
      -bordercolor black -border 1 -format '%@' info: 2>/dev/null) || status=1
  else
    status=1
  fi
  [[ -n "${1:-}" ]] || rm -f "$shot"
  ((status == 0)) || return 1
  # WxH+X+Y on the bordered image; 0x0 when it is all background.
  [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 1
  ((BASH_REMATCH[1] > 0)) || return 0
  echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]} $((BASH_REMATCH[3] - 1)) $((BASH_REMATCH[4] - 1))"
}

# Fails the test at once outside the sway session: a test of what only a
# compositor with a pointer and activation tokens shows.
require_sway() {
  on_sway && return
  echo "FAILED: runs in the sway session (TESSALY_SESSION_TYPE=wayland TESSALY_WAYLAND_COMPOSITOR=sway)"
  exit 1
}

# Under sway: its windows as its tree has them, one line each, "APP_ID
# FOCUSED URGENT VISIBLE FLOATING X Y WIDTH HEIGHT DRAWN_WIDTH DRAWN_HEIGHT"
# (sway_windows.py).
sway_windows() { /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/sway_windows.py" tree; }

# The line of the one window of APP_ID, without its app id; fails while
# there is none, or more than one.
sway_window() {  # sway_window APP_ID
  local line
  line=$(sway_windows | awk -v id="$1" '$1 == id { $1 = ""; print substr($0, 2) }') || return 1
  [[ -n "$line" && "$line" != *$'\n'* ]] && echo "$line"
}

# Whether the one window of APP_ID is in every STATE given: focused, urgent,
# visible, floating, or drawn (at the size that sway lays it out at), each
# of them negated by a leading "!".
sway_window_is() {  # sway_window_is APP_ID STATE...
  local fields state want field
  read -r -a fields <<<"$(sway_window "$1")" || true
  ((${#fields[@]} == 10)) || return 1
  shift
  for state in "$@"; do
    want=1
    [[ $state == '!'* ]] && want=0 state=${state#!}
    case $state in
      focused) field=${fields[0]} ;;
      urgent) field=${fields[1]} ;;
      visible) field=${fields[2]} ;;
      floating) [[ ${fields[3]} == floating ]] && field=1 || field=0 ;;
      drawn) [[ "${fields[*]:6:2}" == "${fields[*]:8:2}" ]] && field=1 || field=0 ;;
      *) echo "sway_window_is: no state '$state'" >&2; return 2 ;;
    esac
    [[ $field == "$want" ]] || return 1
  done
}

# Where the one window of APP_ID is: "X Y WIDTH HEIGHT" on the screen.
sway_window_box() {  # sway_window_box APP_ID
  local fields
  read -r -a fields <<<"$(sway_window "$1")" || true
  ((${#fields[@]} == 10)) && echo "${fields[*]:4:4}"
}

# A mouse for a wlroots compositor (wayland_pointer.py), plugged in from
# pointer_start until pointer_stop; pointer_do sends it one command ("at X
# Y", "by DX DY", "press", "release") and returns once the compositor has
# taken it. Plugged in before the program starts: a client learns of a new
# pointer only after the compositor has said so and it has asked for it,
# which a click right after the plugging in can beat. Through FIFOs, as
# bash has one coprocess at a time (panel.sh's); programs started later
# hold them too, so it is ended by a command rather than by the end of its
# input.
pointer_start() {
  pointer_dir=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-pointer.XXXXXX")
  mkfifo "$pointer_dir/in" "$pointer_dir/out"
  /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/wayland_pointer.py" \
    <"$pointer_dir/in" >"$pointer_dir/out" 2>"$pointer_dir/stderr" &
  pointer_pid=$!
  exec {pointer_in}>"$pointer_dir/in" {pointer_out}<"$pointer_dir/out"
  pointer_answer || { cat "$pointer_dir/stderr" >&2; return 1; }
}
pointer_answer() { local answer; read -r -t 20 answer <&"$pointer_out" && [[ $answer == ok ]]; }
pointer_do() { echo "$*" >&"$pointer_in" && pointer_answer; }
pointer_stop() {
  pointer_do end || true
  exec {pointer_in}>&- {pointer_out}<&-
  await_exit "$pointer_pid" 10
  pointer_pid=
  rm -rf "$pointer_dir"
}

# A press and a release of the pointer in the middle of the one window of
# APP_ID (sway).
click_on() {  # click_on APP_ID
  local x y w h
  read -r x y w h <<<"$(sway_window_box "$1")"
  [[ -n "$h" ]] && pointer_do at $((x + w / 2)) $((y + h / 2)) && pointer_do press && pointer_do release
}

# What a process that should have ended is doing, for the test's output:
# its state and each thread's (the kernel's wait channel), and with gdb
# installed every thread's stack.
describe_process() {  # describe_process PID
  local pid=$1 task state
  echo "--- process $pid has not ended: $(ps -o stat=,etime=,args= -p "$pid" 2>/dev/null || echo gone)"
  for task in /proc/"$pid"/task/*; do
    [[ -d $task ]] || continue
    # The state follows the parenthesised name, which may hold spaces.
    state=$(sed 's/^.*) //' "$task/stat" 2>/dev/null | cut -d' ' -f1)
    echo "    thread ${task##*/} \"$(cat "$task/comm" 2>/dev/null)\": state $state, waiting in $(cat "$task/wchan" 2>/dev/null)"
  done
  if command -v gdb >/dev/null; then
    timeout 60 gdb -nx -batch -p "$pid" -ex 'set print frame-arguments none' -ex 'thread apply all bt' 2>&1 | grep -E '^(Thread |#[0-9])' || true
  fi
}

# Waits for the child process to end and sets exit_status to its status, or
# to "timeout" (after describing it and killing it) when it has not ended
# within SECONDS. Not for use inside $(...): only this shell can wait for
# its children.
await_exit() {  # await_exit PID SECONDS
  local deadline=$((SECONDS + $2))
  while [[ "$(ps -o stat= -p "$1" 2>/dev/null)" != Z* ]] && kill -0 "$1" 2>/dev/null; do
    if ((SECONDS >= deadline)); then
      describe_process "$1"
      kill -KILL "$1" 2>/dev/null || true
      wait "$1" 2>/dev/null || true
      exit_status=timeout
      return
    fi
    sleep 0.05
  done
  exit_status=0
  wait "$1" || exit_status=$?
}

# The programs that program_runs found ended, one "PID HOW" a line, HOW
# being "exit status N" or "signal NAME"; the standard error each left is
# kept as $profile/stderr-PID, away from the next start in its profile.
ended_programs=()

# Whether the program that start_tessaly started last still runs. One that
# has ended is waited for, which returns at once as it no longer lives, and
# how it ended is kept for finish to show.
program_runs() {
  local pid=$tessaly_pid status=0 entry
  [[ "$(ps -o stat= -p "$pid" 2>/dev/null)" != Z* ]] && kill -0 "$pid" 2>/dev/null && return 0
  for entry in "${ended_programs[@]}"; do
    [[ $entry != "$pid "* ]] || return 1
  done
  wait "$pid" 2>/dev/null || status=$?
  if ((status > 128)); then
    ended_programs+=("$pid signal SIG$(kill -l "$status")")
  else
    ended_programs+=("$pid exit status $status")
  fi
  [[ ! -f "$profile/stderr" ]] || cp "$profile/stderr" "$profile/stderr-$pid"
  echo "the program (pid $pid) has ended: ${ended_programs[-1]#* }"
  return 1
}

finish() {
  local entry dir
  if ((failures > 0)); then
    echo "$failures check(s) failed"
    for entry in "${ended_programs[@]}"; do
      echo "--- program ${entry%% *}, ended with ${entry#* }: its stderr"
      for dir in "${profiles[@]}"; do
        [[ ! -f "$dir/stderr-${entry%% *}" ]] || cat "$dir/stderr-${entry%% *}"
      done
    done
    [[ -f "${profile:-}/stderr" ]] && { echo "--- program stderr"; cat "$profile/stderr"; }
    # Every profile's: a test may have gone on to a fresh profile since.
    for dir in "${profiles[@]}"; do
      [[ -s "$dir/second-stderr" ]] && { echo "--- second starts' stderr ($dir)"; cat "$dir/second-stderr"; }
    done
    exit 1
  fi
  echo "all checks passed"
  # A failed test keeps its profiles for a look; a passed one leaves nothing.
  # The web engine's processes of a program that has just ended may still
  # be writing their last files there for a moment, which makes a removal
  # find a folder not yet empty: it is tried again for a while, and what it
  # cannot remove then is said but does not fail the test.
  local attempt
  for attempt in $(seq 50); do
    rm -rf "${profiles[@]}" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "warning: could not remove all of ${profiles[*]}" >&2
}
