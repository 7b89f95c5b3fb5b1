#!/usr/bin/env bash
# The sign-in through the stand-in provider (run inside scripts/sandbox), as
# a user does it: the page's sign-in link takes the main window to the
# sign-in page, its button signs in, and the provider sends the window back
# to the application root with the two auth cookies (domain cookies,
# secure, HTTP-only). cookies.json then holds both. A restart with the same
# folders sends them with the first request, and so does one whose web view
# has lost its own cookie database, where only cookies.json can bring them
# back. The tray's Sign Out then leaves "[]" in cookies.json, the next
# request goes without an auth cookie, and the file stays "[]" once the
# program has ended. A signed-out page that opens the sign-in page in a new
# window by itself, as the real site does, gets it in the main window.
TESSALY=$1
[[ -z "${E2E_TRACE:-}" ]] || set -x
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/panel.sh"
source "$(dirname "$0")/../provider/e2e.sh"
require_sandbox

app=www.veltracloud.test
company=www.veltra.test
session_name=X-VELTRA-DS-WEB-SESSION-TOKEN
webauth_name=X-VELTRA-WEBAUTH-TOKEN

stop_tessaly() {  # stop_tessaly WHAT
  kill -TERM "$tessaly_pid"
  await_exit "$tessaly_pid" 20
  check "SIGTERM ends the program with status 0 ($1)" test "$exit_status" = 0
}

# The Cookie header of the first request since MARK that matches.
first_cookie_header() {  # first_cookie_header MARK FILTER...
  requests_since "$@" | head -n 1 | "$provider_python" -c 'import json,sys; print(json.loads(sys.stdin.read() or "{}").get("cookie") or "")'
}

has_cookie() {  # has_cookie HEADER NAME VALUE
  [[ "$(cookie_value "$1" "$2")" == "$3" ]] || { echo "no $2=$3 in: $1" >&2; return 1; }
}

has_no_auth_cookie() {  # has_no_auth_cookie HEADER
  [[ "$1" != *"$session_name"* && "$1" != *"$webauth_name"* ]] || { echo "auth cookie in: $1" >&2; return 1; }
}

# Every stored auth cookie is secure and HTTP-only.
stored_flags_hold() {
  "$provider_python" - "$(cookie_store)" <<'PY'
import json, sys
cookies = [c for c in json.load(open(sys.argv[1])) if c["name"].startswith("X-VELTRA-")]
sys.exit(0 if len(cookies) == 2 and all(c["secure"] and c["httpOnly"] for c in cookies) else 1)
PY
}

store_is_empty_list() { [[ "$(tr -d ' \n' <"$(cookie_store)" 2>/dev/null)" == "[]" ]]; }

restored() { grep -q '^\[cookies\] restored persisted Veltra cookies$' "$profile/stderr"; }

# 1. Sign in.
fresh_profile
start_tessaly
check "the signed-out application page loads" wait_for 40 saw_request host=$app q.tag=settled q.signedIn=0
check "the sign-in link can be clicked" click_tile signin
check "the main window shows the sign-in page" wait_for 20 saw_request host=signin.veltra.test q.tag=signin
snapshot sign-in-page
check "the sign-in button can be clicked" click_sign_in_button
check "the sign-in is sent" wait_for 20 saw_request host=signin.veltra.test path=/signin method=POST
check "the window is back on the signed-in application root" \
  wait_for 20 saw_request host=$app q.tag=settled q.signedIn=1
snapshot signed-in
session=$(issued_values $session_name | tail -n 1)
webauth=$(issued_values $webauth_name | tail -n 1)
check "the stand-in handed out both auth cookies" test -n "$session" -a -n "$webauth"
check "cookies.json holds the session token of the cloud domain" \
  wait_for 15 stored_cookie_has $session_name "$session" .veltracloud.test
check "cookies.json holds the web-auth token of the company domain" \
  stored_cookie_has $webauth_name "$webauth" .veltra.test
check "both are stored secure and HTTP-only" stored_flags_hold
stop_tessaly "signed in"

# 2. Restart with the same folders.
mark=$(request_mark)
start_tessaly
check "the restart restores the stored cookies" wait_for 30 restored
check "the restart loads the application page" wait_for 30 saw_request_since "$mark" host=$app path=/
check "its first request carries the session token" \
  has_cookie "$(first_cookie_header "$mark" host=$app)" $session_name "$session"
check "the frame's first request carries the web-auth token" \
  wait_for 20 saw_request_since "$mark" host=$company path=/frame
check "with the value handed out at the sign-in" \
  has_cookie "$(first_cookie_header "$mark" host=$company path=/frame)" $webauth_name "$webauth"
stop_tessaly "restart"

# 3. Restart after the web view lost its cookie database: cookies.json alone.
rm -f "$XDG_DATA_HOME/org.tessalyproject.tessaly/webview/cookies.sqlite"*
panel_start
panel '{"cmd": "own"}'
mark=$(request_mark)
start_tessaly
check "the tray item registers" panel_wait_event '"event": "registered"' 20
check "the restart from cookies.json alone restores them" wait_for 30 restored
check "the restart from cookies.json alone loads the application page" \
  wait_for 30 saw_request_since "$mark" host=$app path=/
check "its first request carries the session token (cookies.json alone)" \
  has_cookie "$(first_cookie_header "$mark" host=$app)" $session_name "$session"
check "the page is signed in" wait_for 20 saw_request_since "$mark" host=$app q.tag=settled q.signedIn=1

# 4. Sign Out from the tray.
mark=$(request_mark)
check "Sign Out can be clicked in the tray menu" panel_click "Sign Out"
check "cookies.json holds an empty list" wait_for 20 store_is_empty_list
check "the window goes home" wait_for 20 saw_request_since "$mark" host=$app path=/
snapshot signed-out
check "without an auth cookie" has_no_auth_cookie "$(first_cookie_header "$mark" host=$app path=/)"
check "and the frame without one too" wait_for 20 saw_request_since "$mark" host=$company path=/frame
check "(frame request)" has_no_auth_cookie "$(first_cookie_header "$mark" host=$company path=/frame)"
stop_tessaly "signed out"
check "cookies.json still holds an empty list once the program has ended" store_is_empty_list

# 5. The page opens the sign-in page by itself.
: >"$TESSALY_PROVIDER_DIR/auto-signin"
mark=$(request_mark)
start_tessaly
check "the signed-out page opens the sign-in page in the main window" \
  wait_for 40 saw_request_since "$mark" host=signin.veltra.test q.tag=signin
check "no second window opens" test "$(shown_window_count)" = 1
snapshot auto-sign-in
stop_tessaly "sign-in page opened by the page"
panel_stop
finish_sandboxed
