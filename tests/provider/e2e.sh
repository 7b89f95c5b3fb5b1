# Helpers for end-to-end tests that run the real program against the
# stand-in provider inside scripts/sandbox. Source after tests/e2e/lib.sh.
#
# A test runs as: scripts/sandbox tests/desktop-session TEST.sh TESSALY.
# It keeps its evidence (screenshots, the request log, the program's
# stderr) in its output folder, which is removed when every check passed.

provider_python=/usr/bin/python3

# Fails the test at once when it does not run inside the sandbox: without
# the stand-in there is nothing to test against. Makes the output folder,
# <working directory>/<test name>.output (<test name>.wayland.output in a
# Wayland session, <test name>.sway.output under sway, where it also plugs
# in the pointer: see pointer_start).
require_sandbox() {
  if [[ -z "${TESSALY_PROVIDER_LOG:-}" || ! -f "$TESSALY_PROVIDER_LOG" ]]; then
    echo "FAILED: not inside scripts/sandbox (TESSALY_PROVIDER_LOG unset)"
    exit 1
  fi
  # The X11 and the Wayland run of a test may run side by side.
  e2e_output="$PWD/$(basename "$0" .sh).output"
  if on_sway; then
    e2e_output="$PWD/$(basename "$0" .sh).sway.output"
  elif on_wayland; then
    e2e_output="$PWD/$(basename "$0" .sh).wayland.output"
  fi
  rm -rf "$e2e_output"
  mkdir -p "$e2e_output"
  if page_clicks; then page_commands_on; fi
  if on_sway && ! pointer_start; then
    echo "FAILED: sway takes no virtual pointer"
    exit 1
  fi
}

output_dir() { echo "$e2e_output"; }

# Like lib.sh's finish, and keeps the evidence of a failed run.
finish_sandboxed() {
  local out
  out=$(output_dir)
  [[ -z "${pointer_pid:-}" ]] || pointer_stop
  if ((failures > 0)); then
    cp "$TESSALY_PROVIDER_LOG" "$out/requests.jsonl" 2>/dev/null || true
    cp "${TESSALY_BROWSER_LOG:-/dev/null}" "$out/browser.log" 2>/dev/null || true
    [[ -f "${profile:-}/stderr" ]] && cp "$profile/stderr" "$out/tessaly.stderr"
    if on_sway; then
      sway_windows >"$out/sway-windows.txt" 2>&1 || true
      screenshot_screen "$out/screen-at-end.png" 2>/dev/null || true
    elif on_wayland; then
      cp "$TESSALY_WAYLAND_PROTOCOL_LOG" "$out/wayland-protocol.log" 2>/dev/null || true
      screenshot_screen "$out/screen-at-end.png" 2>/dev/null || true
    fi
    echo "evidence kept in $out"
  else
    rm -rf "$out"
  fi
  finish
}

# The requests of the log that match, one JSON object a line. Filters are
# KEY=VALUE (exact), KEY~REGEX (search), KEY! (missing or null), and for
# the query of /__report requests, q.NAME=VALUE.
requests() {  # requests FILTER...
  "$provider_python" - "$TESSALY_PROVIDER_LOG" "$@" <<'PY'
import json, re, sys, urllib.parse
path, filters = sys.argv[1], sys.argv[2:]
def keep(entry):
    query = {k: v[0] for k, v in urllib.parse.parse_qs(urllib.parse.urlsplit(entry["path"]).query).items()}
    for f in filters:
        m = re.match(r"([\w.]+)(=|~|!)(.*)", f, re.S)
        key, op, want = m.groups()
        value = query.get(key[2:]) if key.startswith("q.") else entry.get(key)
        if op == "!":
            if value: return False
        elif value is None: return False
        elif op == "=" and value != want: return False
        elif op == "~" and not re.search(want, value): return False
    return True
for line in open(path):
    line = line.strip()
    if line and keep(json.loads(line)):
        print(line)
PY
}

saw_request() { [[ -n "$(requests "$@")" ]]; }  # saw_request FILTER...

# How many requests the log holds: a mark to look only at what comes after.
request_mark() { wc -l <"$TESSALY_PROVIDER_LOG"; }

# The requests after MARK that match, like requests.
requests_since() {  # requests_since MARK FILTER...
  local mark=$1
  shift
  # Line numbers decide: the log is appended in order.
  tail -n "+$((mark + 1))" "$TESSALY_PROVIDER_LOG" >"$(output_dir)/.since"
  TESSALY_PROVIDER_LOG="$(output_dir)/.since" requests "$@"
}

saw_request_since() { [[ -n "$(requests_since "$@")" ]]; }  # MARK FILTER...

# The value of cookie NAME in a Cookie header; nothing when it is absent.
cookie_value() {  # cookie_value HEADER NAME
  "$provider_python" - "$1" "$2" <<'PY'
import sys
for part in sys.argv[1].split(";"):
    name, _, value = part.strip().partition("=")
    if name == sys.argv[2]:
        print(value)
        break
PY
}

# The values the stand-in handed out for cookie NAME, newest last.
issued_values() {  # issued_values NAME
  "$provider_python" - "$TESSALY_PROVIDER_DIR/issued.jsonl" "$1" <<'PY'
import json, sys
for line in open(sys.argv[1]):
    entry = json.loads(line)
    if entry["name"] == sys.argv[2]:
        print(entry["value"])
PY
}

# A screenshot of the main window as the screen shows it, in the output
# folder as NAME.png.
screenshot_main_window() {  # screenshot_main_window NAME
  local window info x y w h
  if on_sway; then
    # sway says where the window is, and grim takes that part of the screen.
    read -r x y w h <<<"$(sway_window_box "$wm_class")"
    [[ -n "$h" ]] && grim -g "$x,$y ${w}x$h" "$(output_dir)/$1.png"
    return
  fi
  if on_wayland; then
    # The compositor gives the whole screen; the window is what is not
    # background on it.
    local shot="$(output_dir)/$1.png"
    read -r w h x y <<<"$(wayland_window_box "$shot")"
    [[ -n "$w" ]] && wayland_toplevel_is live || return 1
    convert "$shot" -crop "${w}x${h}+${x}+${y}" +repage "$shot"
    return
  fi
  window=$(main_window_id)
  [[ -n "$window" && "$window" != *$'\n'* ]] || return 1
  info=$(xwininfo -id "$window")
  x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
  y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  w=$(sed -n 's/.*Width: *//p' <<<"$info")
  h=$(sed -n 's/.*Height: *//p' <<<"$info")
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$(output_dir)/$1.png"
}

# A screenshot for the record, kept only when the test fails; never a
# check of its own.
snapshot() {  # snapshot NAME
  screenshot_main_window "${1//[^A-Za-z0-9.-]/-}" 2>/dev/null || true
}

# The colour of one pixel of a screenshot, as RRGGBB in lower case.
pixel_of() {  # pixel_of NAME X Y
  convert "$(output_dir)/$1.png[1x1+$2+$3]" -depth 8 txt:- |
    sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | head -n 1 | tr 'A-F' 'a-f'
}

# True when the pixel is within TOLERANCE (per channel) of RRGGBB.
pixel_near() {  # pixel_near NAME X Y RRGGBB [TOLERANCE]
  local got want=$4 tolerance=${5:-12} i a b
  got=$(pixel_of "$1" "$2" "$3")
  [[ ${#got} -eq 6 ]] || return 1
  for i in 0 2 4; do
    a=$((16#${got:i:2})) b=$((16#${want:i:2}))
    (((a - b) <= tolerance && (b - a) <= tolerance)) || { echo "pixel ($2,$3) of $1: #$got, not #$want" >&2; return 1; }
  done
}

# weston here has no pointer: there the page clicks its own elements for
# the test (the stand-in's page commands, see provider.py), turned on from
# the start (require_sandbox). sway has one (wayland_pointer.py).
page_clicks() { on_wayland && ! on_sway; }
page_commands_on() { : >"$TESSALY_PROVIDER_DIR/page-commands"; }

# The page clicks the element that SELECTOR finds, once it has taken the
# command; fails when the page has no such element.
click_in_page() {  # click_in_page SELECTOR
  local mark
  mark=$(request_mark)
  printf '%s' "$1" >"$TESSALY_PROVIDER_DIR/command.tmp"
  mv "$TESSALY_PROVIDER_DIR/command.tmp" "$TESSALY_PROVIDER_DIR/command"
  wait_for 20 saw_request_since "$mark" q.tag=clicked || { rm -f "$TESSALY_PROVIDER_DIR/command"; return 1; }
  saw_request_since "$mark" q.tag=clicked q.found=1
}

# A click at X, Y inside the main window (X11, or sway with its pointer).
click_in_main_window() {  # click_in_main_window X Y
  local window x y w h
  if on_sway; then
    read -r x y w h <<<"$(sway_window_box "$wm_class")"
    [[ -n "$h" ]] || return 1
    pointer_do at $((x + $1)) $((y + $2)) && pointer_do press && pointer_do release
    return
  fi
  window=$(main_window_id)
  [[ -n "$window" && "$window" != *$'\n'* ]] || return 1
  xdotool mousemove --window "$window" --sync "$1" "$2" click 1
}

# The tiles of the stand-in's application page, by the centre of each, in
# window coordinates (the title bar pushes the page 28 pixels down).
tile_signin=(150 198)
tile_other_region=(460 198)
tile_outside=(770 198)
tile_provider_window=(1080 198)
tile_dl_named=(150 408)
tile_dl_nameless=(460 408)
tile_dl_escaped=(770 408)
tile_dl_drop=(1080 408)

click_tile() {  # click_tile NAME
  if page_clicks; then
    click_in_page "#${1//_/-}"
    return
  fi
  local -n tile="tile_$1"
  click_in_main_window "${tile[0]}" "${tile[1]}"
}

# The sign-in page's one button, which fills the page.
click_sign_in_button() {
  if page_clicks; then
    click_in_page "#continue"
  else
    click_in_main_window 640 400
  fi
}

# The title bar on a screenshot of the stand-in's application page (see
# tests/provider/screen.py). Prints what it found.
title_bar_drawn() {  # title_bar_drawn NAME
  "$provider_python" "$(dirname "${BASH_SOURCE[0]}")/screen.py" title-bar "$(output_dir)/$1.png"
}

# Sets bar_y and the button columns bar_refresh, bar_minimize, bar_maximize
# and bar_close from a screenshot, in window coordinates.
find_title_bar_buttons() {  # find_title_bar_buttons NAME
  local found
  found=$("$provider_python" "$(dirname "${BASH_SOURCE[0]}")/screen.py" buttons "$(output_dir)/$1.png") || return 1
  read -r bar_y bar_refresh bar_minimize bar_maximize bar_close <<<"$found"
}

# A click on a button of the title bar (refresh, minimize, maximize, close)
# where locate_title_bar_buttons last found it; under weston the page
# clicks it.
click_title_bar_button() {  # click_title_bar_button ACTION
  if page_clicks; then
    click_in_page "#kumulo-win-chrome [data-action=\"$1\"]"
    return
  fi
  local -n column="bar_$1"
  click_in_main_window "$column" "$bar_y"
}

# Takes a screenshot and finds the title bar's buttons on it, at the right
# end of the window as it is now: a page that has not yet laid itself out at
# a new size shows them elsewhere, and is looked at again.
locate_title_bar_buttons() {  # locate_title_bar_buttons NAME
  local width
  screenshot_main_window "$1" && find_title_bar_buttons "$1" || return 1
  width=$(identify -format '%w' "$(output_dir)/$1.png")
  ((bar_close > width - 60))
}

# The text on the screen, as OCR reads it from a screenshot of the window.
screen_text() {  # screen_text NAME: the screenshot and its text stay as NAME.png, NAME.txt
  screenshot_main_window "$1" && tesseract "$(output_dir)/$1.png" - 2>/dev/null | tee "$(output_dir)/$1.txt"
}
screen_reads() { screen_text "$1" | grep -q "$2"; }
screen_no_longer_reads() { ! screen_reads "$1" "$2"; }
