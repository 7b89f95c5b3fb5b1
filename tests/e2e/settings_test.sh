#!/usr/bin/env bash
# settings.json on the real program: a stored opacity other than 1.0 is in
# effect only until the start-up's reset, which writes 1.0 back; a file that
# already holds 1.0 is not written at all. Both files already name the global
# host, which the program stores as soon as the page heads there: that write
# is a no-op then, and only the opacity reset can change the file.
TESSALY=$1
[[ -z "${E2E_TRACE:-}" ]] || set -x
source "$(dirname "$0")/lib.sh"

data() { echo "$XDG_DATA_HOME/org.tessalyproject.tessaly"; }

# Starts the program on a settings file with TEXT, waits until its window is
# there (setup has run by then) and ends it.
run_with_settings() {  # run_with_settings TEXT
  fresh_profile
  mkdir -p "$(data)"
  chmod 700 "$(data)"
  printf '%s' "$1" >"$(data)/settings.json"
  touch -d '2001-02-03 04:05:06' "$(data)/settings.json"
  before_stat=$(stat -c '%i %Y' "$(data)/settings.json")
  start_tessaly
  wait_for 20 has_main_window || true
  # The window is shown after the reset; by then the file is final.
  wait_for 10 main_window_viewable || true
  kill -TERM "$tessaly_pid"
  await_exit "$tessaly_pid" 20
}

main_window_viewable() {
  local window
  window=$(main_window_id)
  [[ -n $window ]] && xwininfo -id "$window" | grep -q 'Map State: IsViewable'
}

expected_full=$'{\n  "opacity": 1.0,\n  "alwaysOnTop": false,\n  "startMinimised": false,\n  "kumuloHost": "www.veltracloud.test",\n  "zeta": [\n    1\n  ]\n}'

run_with_settings '{"opacity":0.5,"kumuloHost":"www.veltracloud.test","zeta":[1]}'
check "opacity 0.5: the program ran and ended with status 0" test "$exit_status" = 0
check "opacity 0.5: rewritten with 1.0, the other keys kept" \
  test "$(cat "$(data)/settings.json")" = "$expected_full"
check "opacity 0.5: the file is the user's alone" test "$(stat -c %a "$(data)/settings.json")" = 600

run_with_settings '{"opacity":1.0,"kumuloHost":"www.veltracloud.test","zeta":[1]}'
check "opacity 1.0: the program ran and ended with status 0" test "$exit_status" = 0
check "opacity 1.0: the file keeps its bytes" test "$(cat "$(data)/settings.json")" = '{"opacity":1.0,"kumuloHost":"www.veltracloud.test","zeta":[1]}'
check "opacity 1.0: the file was not written" test "$(stat -c '%i %Y' "$(data)/settings.json")" = "$before_stat"

finish
