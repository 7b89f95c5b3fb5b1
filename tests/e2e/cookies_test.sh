#!/usr/bin/env bash
# The sign-in on disk, with the real program: a provider cookie that the web
# view holds (put in its cookie database before the start, as an earlier
# sign-in leaves it) is written to cookies.json by the first poll, and a
# SIGTERM writes the file before the program ends with status 0.
TESSALY=$1
[[ -z "${E2E_TRACE:-}" ]] || set -x
source "$(dirname "$0")/lib.sh"

# The first poll, 5 s after the restore has sent the window home.
fresh_profile
seed_web_view_cookie pref polled .veltra.test
start_tessaly
check "the restore finds no stored cookies" wait_for 20 restore_done
check "the first poll writes the web view's provider cookie" wait_for 10 stored_cookie_has pref polled .veltra.test
kill -TERM "$tessaly_pid"
await_exit "$tessaly_pid" 20
check "SIGTERM ends the program with status 0" test "$exit_status" = 0

# SIGTERM before the first poll: the exit path writes the file itself.
fresh_profile
seed_web_view_cookie pref at-exit .veltra.test
start_tessaly
check "the restore finds no stored cookies (exit)" wait_for 20 restore_done
kill -TERM "$tessaly_pid"
await_exit "$tessaly_pid" 20
check "SIGTERM ends the program with status 0 (exit)" test "$exit_status" = 0
check "the file holds the cookie when the program has ended" stored_cookie_has pref at-exit .veltra.test
check "cookies.json is the user's alone" test "$(stat -c %a "$(cookie_store)")" = 600

# SIGTERM while WebKit's network process, which holds the web view's
# cookies, is stopped: the exit-persist worker's listing never gets an
# answer, so the worker gives up at the main thread's deadline (20 s) with
# its line, and the program ends with status 0 all the same rather than
# hanging. The margin is generous: this asks "does it end", not "how fast".
# Taken after the first poll has written the file, so that no poll turn
# holds the store while the network process is stopped.
fresh_profile
seed_web_view_cookie pref before-stop .veltra.test
start_tessaly
check "the restore finds no stored cookies (network stopped)" wait_for 20 restore_done
check "the first poll writes the cookie (network stopped)" wait_for 10 stored_cookie_has pref before-stop .veltra.test
network_pid=$(ps -o pid=,comm= --ppid "$tessaly_pid" | awk '$2 ~ /^WebKitNetwork/ { print $1 }')
check "WebKit's network process is a child of the program" test -n "$network_pid"
if [[ -n "$network_pid" ]]; then
  kill -STOP "$network_pid"
  kill -TERM "$tessaly_pid"
  await_exit "$tessaly_pid" 60
  check "SIGTERM ends the program with status 0 while WebKit does not answer" test "$exit_status" = 0
  check "the exit-persist worker gives up at its deadline with its line" \
    grep -qxF '[cookies] persist: cookies(): cookies: main thread wait: timed out' "$profile/stderr"
  check "the file still holds what the poll wrote" stored_cookie_has pref before-stop .veltra.test
  # The stopped process has lost its parent; woken, it sees that and ends.
  kill -CONT "$network_pid" 2>/dev/null || true
  wait_for 10 eval '[[ "$(ps -o stat= -p "$network_pid" 2>/dev/null)" == Z* ]] || ! kill -0 "$network_pid" 2>/dev/null' ||
    kill -KILL "$network_pid" 2>/dev/null || true
else
  kill -TERM "$tessaly_pid"
  await_exit "$tessaly_pid" 20
fi

finish
