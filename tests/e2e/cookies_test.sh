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

finish
