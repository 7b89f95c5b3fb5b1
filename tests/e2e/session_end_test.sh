#!/usr/bin/env bash
# The end of the user's session, with the real program: a logout announced by
# the desktop's session manager and a shutdown announced by the login
# manager each end the program like an exit request, and the session is let
# go on only once cookies.json holds a cookie that no poll had written yet.
TESSALY=$1
[[ -z "${E2E_TRACE:-}" ]] || set -x
source "$(dirname "$0")/lib.sh"

services_py="$(dirname "$0")/session_services.py"

# Whether the stand-in has reported an event matching the regular expression.
reported() { grep -qE "$1" "$profile/services"; }

# Starts the stand-in (session_services.py ARGS...) with its commands on a
# pipe and its events in $profile/services.
services_start() {
  mkfifo "$profile/services-in"
  /usr/bin/python3 "$services_py" "$@" <"$profile/services-in" >"$profile/services" 2>"$profile/services-stderr" &
  services_pid=$!
  exec {services_in}>"$profile/services-in"
  wait_for 20 reported '"event": "ready"'
}

services_stop() {
  exec {services_in}>&-
  wait "$services_pid" 2>/dev/null || true
}

# Logout: the session manager's client protocol.
fresh_profile
# No login manager in this part.
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$profile/no-system-bus"
seed_web_view_cookie pref at-logout .veltra.test
check "the session manager stand-in is up" services_start session-manager "$(cookie_store)" pref at-logout \
  .veltra.test
start_tessaly
check "the program registers with the session manager under its id" \
  wait_for 20 reported '"event": "registered", "app_id": "org.tessalyproject.tessaly"'
check "the restore finds no stored cookies (logout)" wait_for 20 restore_done
check "the cookie is not stored yet (logout)" eval '! stored_cookie_has pref at-logout .veltra.test'
echo end >&"$services_in"
check "the query is answered without holding the logout back" wait_for 20 reported '"event": "query-answered", "ok": true'
await_exit "$tessaly_pid" 20
check "the logout ends the program with status 0" test "$exit_status" = 0
check "the session manager is answered once the cookie is stored" \
  reported '"event": "responded", "ok": true, "saved": true'
check "the file holds the cookie when the program has ended (logout)" stored_cookie_has pref at-logout .veltra.test
services_stop

# Shutdown: the login manager's delay inhibitor, on a system bus of the test.
fresh_profile
dbus-daemon --session --nofork --print-address=3 3>"$profile/system-bus" &
system_bus_pid=$!
wait_for 20 test -s "$profile/system-bus"
DBUS_SYSTEM_BUS_ADDRESS=$(head -n 1 "$profile/system-bus")
export DBUS_SYSTEM_BUS_ADDRESS
seed_web_view_cookie pref at-shutdown .veltra.test
check "the login manager stand-in is up" services_start login1 "$DBUS_SYSTEM_BUS_ADDRESS" "$(cookie_store)" pref \
  at-shutdown .veltra.test
start_tessaly
check "the program takes a delay inhibitor for shutdowns" \
  wait_for 20 reported '"event": "inhibited", "what": "shutdown", "who": "org.tessalyproject.tessaly", .*"mode": "delay"'
check "the restore finds no stored cookies (shutdown)" wait_for 20 restore_done
echo end >&"$services_in"
await_exit "$tessaly_pid" 20
check "the shutdown ends the program with status 0" test "$exit_status" = 0
check "the inhibitor is let go only once the cookie is stored" wait_for 10 reported '"event": "released", "saved": true'
check "the file holds the cookie when the program has ended (shutdown)" stored_cookie_has pref at-shutdown .veltra.test
services_stop
kill "$system_bus_pid" 2>/dev/null || true
wait "$system_bus_pid" 2>/dev/null || true

finish
