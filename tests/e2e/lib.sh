# Helpers for end-to-end tests that run the real tessaly binary inside a
# private desktop session (see tests/desktop-session). Source this file; it
# expects TESSALY to name the binary.

set -euo pipefail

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
  local id
  for id in $(xdotool search --classname "^${wm_class//./\\.}\$" 2>/dev/null); do
    [[ "$(xprop -id "$id" WM_CLIENT_LEADER 2>/dev/null)" != *"# $(printf '0x%x' "$id")" ]] || continue
    # The page's tooltips are windows of the program too, named after it.
    [[ "$(xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null)" != *_NET_WM_WINDOW_TYPE_TOOLTIP* ]] || continue
    if [[ "$(xprop -id "$id" _NET_WM_NAME 2>/dev/null)" == *'= "Tessaly"' ]]; then
      echo "$id"
    fi
  done
}

has_main_window() { [[ -n "$(main_window_id)" ]]; }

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

# Waits for the child process to end and sets exit_status to its status, or
# to "timeout" (after killing it) when it has not ended within SECONDS. Not
# for use inside $(...): only this shell can wait for its children.
await_exit() {  # await_exit PID SECONDS
  local deadline=$((SECONDS + $2))
  while [[ "$(ps -o stat= -p "$1" 2>/dev/null)" != Z* ]] && kill -0 "$1" 2>/dev/null; do
    if ((SECONDS >= deadline)); then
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

finish() {
  if ((failures > 0)); then
    echo "$failures check(s) failed"
    [[ -f "${profile:-}/stderr" ]] && { echo "--- program stderr"; cat "$profile/stderr"; }
    exit 1
  fi
  echo "all checks passed"
  # A failed test keeps its profiles for a look; a passed one leaves nothing.
  rm -rf "${profiles[@]}"
}
