#!/usr/bin/env bash
# Following the provider's region with the stand-in provider (run inside
# scripts/sandbox): a provider link to the other region's site, opened in a
# new window, takes the main window there and makes that region's
# application host the stored preference, and a restart goes straight to
# it and never to the other one, both ways. A sign-in on the China sign-in
# host stores that region's cookies, and they outrank a later visit to the
# global site: the restart goes to the China host, with the session token.
TESSALY=$1
[[ -z "${E2E_TRACE:-}" ]] || set -x
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../provider/e2e.sh"
require_sandbox

global=www.veltracloud.test
china=www.veltracloud-cn.test
session_name=X-VELTRA-DS-WEB-SESSION-TOKEN

stop_tessaly() {  # stop_tessaly WHAT
  kill -TERM "$tessaly_pid"
  await_exit "$tessaly_pid" 20
  check "SIGTERM ends the program with status 0 ($1)" test "$exit_status" = 0
}

stored_host_is() {  # stored_host_is HOST
  [[ "$("$provider_python" -c 'import json,sys; print(json.load(open(sys.argv[1])).get("kumuloHost", ""))' \
    "$XDG_DATA_HOME/org.tessalyproject.tessaly/settings.json" 2>/dev/null)" == "$1" ]]
}

# The host of the first request since MARK for an application page.
first_app_host() {  # first_app_host MARK
  requests_since "$1" path=/ method=GET | "$provider_python" -c '
import json, sys
for line in sys.stdin:
    entry = json.loads(line)
    if entry["host"] in sys.argv[1:]:
        print(entry["host"])
        break
' "$global" "$china"
}

visit_other_region() {  # visit_other_region HOST WHAT
  local mark
  mark=$(request_mark)
  check "the link to the other region can be clicked ($2)" click_tile other_region
  check "the main window loads the page on $1 ($2)" wait_for 20 saw_request_since "$mark" host=$1 q.tag=settled
  check "$1 becomes the stored preference ($2)" wait_for 20 stored_host_is $1
  snapshot "visit $1 ($2)"
}

restart_on() {  # restart_on HOST OTHER_HOST WHAT
  local mark
  mark=$(request_mark)
  start_tessaly
  check "the restart loads the page on $1 ($3)" wait_for 40 saw_request_since "$mark" host=$1 q.tag=settled
  check "its first application request is on $1 ($3)" test "$(first_app_host "$mark")" = $1
  check "nothing goes to $2 ($3)" bash -c '[[ -z "$1" ]]' _ "$(requests_since "$mark" host=$2)"
  snapshot "restart on $1 ($3)"
  restart_mark=$mark
}

fresh_profile
start_tessaly
check "the global application page loads" wait_for 40 saw_request host=$global q.tag=settled
visit_other_region $china "first visit"
stop_tessaly "China visit"

restart_on $china $global "after the China visit"
visit_other_region $global "back"
stop_tessaly "global visit"

restart_on $global $china "after the global visit"
visit_other_region $china "before the sign-in"
check "the China sign-in link can be clicked" click_tile signin
check "the main window shows the China sign-in page" wait_for 20 saw_request host=signin.veltra-cn.test q.tag=signin
check "the sign-in button can be clicked" click_sign_in_button
check "the window is back on the signed-in China application root" \
  wait_for 20 saw_request host=$china q.tag=settled q.signedIn=1
session=$(issued_values $session_name | tail -n 1)
check "cookies.json holds the China session token" \
  wait_for 15 stored_cookie_has $session_name "$session" .veltracloud-cn.test
visit_other_region $global "after the China sign-in"
stop_tessaly "China sign-in"

restart_on $china $global "signed in on China"
check "the first request carries the China session token" \
  bash -c '[[ "$1" == *"$2=$3"* ]]' _ "$(requests_since "$restart_mark" host=$china path=/ | head -n 1)" \
  $session_name "$session"
check "the China host is the stored preference again" wait_for 20 stored_host_is $china
stop_tessaly "restart signed in on China"
finish_sandboxed
