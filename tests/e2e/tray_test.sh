#!/usr/bin/env bash
# The tray on the real program, with a test panel on the private session bus
# that owns the StatusNotifierWatcher name: the item registers with the
# product's icon and name; its menu reads as the program gives it; "Start
# Minimised" writes the setting and the start-at-login entry and, turned off,
# removes the entry and shows the window; Activate shows a hidden window;
# "Quit" ends the program with status 0 and takes the item off the bus.
TESSALY=$1
[[ -z "${E2E_TRACE:-}" ]] || set -x
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/panel.sh"

data() { echo "$XDG_DATA_HOME/org.tessalyproject.tessaly"; }
autostart_entry() { echo "$XDG_CONFIG_HOME/autostart/org.tessalyproject.tessaly.desktop"; }

setting_is() {  # setting_is KEY VALUE
  grep -q "^  \"$1\": $2,\?\$" "$(data)/settings.json" 2>/dev/null
}

# A property of the item, as gdbus prints it.
item_property() {  # item_property NAME
  gdbus call --session --dest "$item_name" --object-path /StatusNotifierItem \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$1"
}

menu_is() {  # menu_is LINE...
  local expected actual
  expected=$(printf '%s\n' "$@")
  actual=$(panel_menu_lines)
  [[ "$actual" == "$expected" ]] || { echo "menu: $actual" >&2; return 1; }
}

fresh_profile
mkdir -p "$XDG_CONFIG_HOME"
panel_start
check "the test panel owns the watcher name" panel '{"cmd": "own"}'
start_tessaly --start-minimised
check "the item registers with the watcher" panel_wait_event '"event": "registered"' 20
item_name=$(json_get "$panel_answer" service)
check "the window stays in the tray when started minimised" wait_for 20 main_window_hidden

check "the item is active" grep -q "'Active'" <<<"$(item_property Status)"
check "the item is named after the product" grep -q "'Tessaly'" <<<"$(item_property Title)"
check "a left click activates, the menu is for the right button" grep -q 'false' <<<"$(item_property ItemIsMenu)"
check "the product icon, 256 pixels square among its sizes" grep -q '(256, 256, ' <<<"$(item_property IconPixmap)"

check "the menu reads top to bottom" menu_is "Show Tessaly" --- "[ ] Start Minimised" --- Refresh "Sign Out" --- \
  "Check for Updates" "Version 2.0.6 (disabled)" Quit

check "Start Minimised can be clicked" panel_click "Start Minimised"
check "Start Minimised: the setting is written" wait_for 10 setting_is startMinimised true
check "Start Minimised: the start-at-login entry is created" wait_for 10 test -f "$(autostart_entry)"
check "Start Minimised: the entry starts this program" grep -q "^Exec=.*tessaly" "$(autostart_entry)"
check "Start Minimised: the check mark follows" wait_for 10 menu_is "Show Tessaly" --- "[x] Start Minimised" --- \
  Refresh "Sign Out" --- "Check for Updates" "Version 2.0.6 (disabled)" Quit
check "Start Minimised: the window stays hidden" main_window_hidden

check "Start Minimised can be clicked again" panel_click "Start Minimised"
check "Start Minimised off: the setting is written" wait_for 10 setting_is startMinimised false
check "Start Minimised off: the start-at-login entry is removed" wait_for 10 test ! -e "$(autostart_entry)"
check "Start Minimised off: the window is shown" wait_for 10 main_window_shown

# The window manager's close hides the window; Activate (a left click on the
# icon) brings it back. weston here has no input devices to ask for a close
# (the title bar's Close and Activate are tested there in
# title_bar_test.sh); sway closes a window on its own command, as its key
# binding does.
if on_wayland && ! on_sway; then
  echo "skipped: a close request through the compositor (no input devices)"
else
  if on_sway; then
    swaymsg -- "[app_id=\"$wm_class\"] kill" >/dev/null
  else
    request_close
  fi
  check "a close request hides the window" wait_for 10 main_window_hidden
  check "the program goes on after the close request" kill -0 "$tessaly_pid"
  check "Activate can be sent" panel '{"cmd": "item-call", "method": "Activate", "signature": "(ii)", "args": [0, 0]}'
  check "Activate shows the hidden window" wait_for 10 main_window_shown
fi

check "Quit can be clicked" panel_click Quit
await_exit "$tessaly_pid" 20
check "Quit ends the program with status 0" test "$exit_status" = 0
check "the item leaves the bus" panel_wait_event "\"event\": \"vanished\", \"name\": \"$item_name\"" 10
panel "{\"cmd\": \"has-owner\", \"name\": \"$item_name\"}"
check "nobody owns the item's name" grep -q '"has_owner": false' <<<"$panel_answer"
panel_stop
finish
