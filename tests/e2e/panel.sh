# A desktop panel for end-to-end tests: the engine tests' test panel
# (tests/gtk/test_panel.py) run as a coprocess on the session bus, which owns
# the StatusNotifierWatcher name, reads the program's tray item and its
# dbusmenu menu, and clicks. Source after lib.sh.

panel_py="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/gtk/test_panel.py"
# The system's interpreter, which has the GObject bindings the panel needs.
panel_python=/usr/bin/python3

# The last answer of the panel, and every event it reported, one JSON object
# a line.
panel_answer=
panel_events=

panel_start() {
  panel_events="$profile/panel-events"
  : >"$panel_events"
  coproc PANEL { exec "$panel_python" "$panel_py" 2>"$profile/panel-stderr"; }
  panel_read_until '^\{"event": "ready"' 20
}

# Reads the panel's lines until one matches the extended regular expression
# PATTERN (then in panel_answer) or SECONDS have passed. Events are logged on
# the way.
panel_read_until() {  # panel_read_until PATTERN SECONDS
  local deadline=$((SECONDS + $2)) line
  while ((SECONDS < deadline)); do
    IFS= read -r -t 1 line <&"${PANEL[0]}" || continue
    [[ $line == '{"event"'* ]] && echo "$line" >>"$panel_events"
    if [[ $line =~ $1 ]]; then
      panel_answer=$line
      return 0
    fi
  done
  return 1
}

# Sends one command (a JSON object with "cmd") and waits for its answer.
panel() {  # panel JSON
  local cmd
  cmd=$(json_get "$1" cmd)
  echo "$1" >&"${PANEL[1]}"
  panel_read_until "\"reply\": \"$cmd\"" 20 || return 1
  [[ $panel_answer != *'"error":'* ]]
}

# Waits until the panel has reported an event matching PATTERN.
panel_wait_event() {  # panel_wait_event PATTERN SECONDS
  grep -qE "$1" "$panel_events" 2>/dev/null && return 0
  panel_read_until "$1" "$2"
}

# Waits until the tray item of the program that start_tessaly started last
# has registered. Its bus name carries the program's process id, which
# tells it from the item of an earlier program of the test: that one's
# event may still be waiting to be read, and would match at once while
# this program has not yet claimed the single instance.
panel_wait_registered() {  # panel_wait_registered SECONDS
  panel_wait_event "\"event\": \"registered\", \"service\": \"org\\.kde\\.StatusNotifierItem-$tessaly_pid-" "$1"
}

panel_stop() {
  [[ -n "${PANEL_PID:-}" ]] || return 0
  exec {PANEL[1]}>&-
  wait "$PANEL_PID" 2>/dev/null || true
}

# The value at a path of dot-separated keys and list indexes in a JSON text,
# printed as JSON (strings without their quotes).
json_get() {  # json_get JSON PATH
  "$panel_python" - "$1" "$2" <<'EOF'
import json, sys
value = json.loads(sys.argv[1])
for key in filter(None, sys.argv[2].split(".")):
    value = value[int(key)] if isinstance(value, list) else value[key]
print(value if isinstance(value, str) else json.dumps(value))
EOF
}

# The menu as the panel reads it, one entry a line: the label, "---" for a
# separator; "[x] " or "[ ] " before a check item, " (disabled)" after a
# disabled one.
panel_menu_lines() {
  panel '{"cmd": "layout", "names": []}' || return 1
  "$panel_python" - "$panel_answer" <<'EOF'
import json, sys
for item in json.loads(sys.argv[1])["items"]:
    p = item["properties"]
    if p.get("type") == "separator":
        print("---")
        continue
    line = p.get("label", "")
    if p.get("toggle-type") == "checkmark":
        line = ("[x] " if p.get("toggle-state") == 1 else "[ ] ") + line
    if p.get("enabled") is False:
        line += " (disabled)"
    print(line)
EOF
}

# The dbusmenu id of the menu entry labelled LABEL.
panel_item_id() {  # panel_item_id LABEL
  panel '{"cmd": "layout", "names": []}' || return 1
  "$panel_python" - "$panel_answer" "$1" <<'EOF'
import json, sys
for item in json.loads(sys.argv[1])["items"]:
    if item["properties"].get("label") == sys.argv[2]:
        print(item["id"])
        break
else:
    sys.exit(1)
EOF
}

panel_click() {  # panel_click LABEL
  local id
  id=$(panel_item_id "$1") || return 1
  panel "{\"cmd\": \"click\", \"id\": $id}"
}
