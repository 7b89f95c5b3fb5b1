#!/usr/bin/env bash
# The first start against the stand-in provider (run inside scripts/sandbox):
# the window goes to the provider's application page with no cookie, the
# page gets the program's title bar and font stand-ins, the provider's
# toolbar is collapsed (in the page and in its frame, which gets no title
# bar), and the screen shows the bar above the page. A link to an outside
# site in a new window goes to the system browser and nowhere else; a
# provider page in a new window opens in the main window instead.
TESSALY=$1
[[ -z "${E2E_TRACE:-}" ]] || set -x
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../provider/e2e.sh"
require_sandbox

app=www.veltracloud.test

fresh_profile
start_tessaly
check "the window loads the application page" wait_for 40 saw_request host=$app path=/ method=GET
check "the first request carries no cookie" saw_request host=$app path=/ cookie!
check "the page has the title bar, a collapsed toolbar and the font stand-ins" \
  wait_for 20 saw_request host=$app q.tag=settled q.chrome=1 q.toolbar=0 q.toolbarVisibility=hidden q.fontfix=1
check "the frame has the font stand-ins and the toolbar hider but no title bar" \
  wait_for 20 saw_request host=www.veltra.test q.tag=frame q.chrome=0 q.fontfix=1 q.toolbarHider=1
# The page reports its state before the screen has caught up with it on a
# busy machine: the screen is photographed again until it shows the page.
screen_shows_title_bar() { screenshot_main_window first-start && title_bar_drawn first-start; }
check "the screen shows the title bar above the page" wait_for 30 screen_shows_title_bar

outside='https://outside.example.org/welcome?from=veltra&n=1'
browser_opened() { grep -qxF "$1" "$TESSALY_BROWSER_LOG"; }
mark=$(request_mark)
check "the outside link can be clicked" click_tile outside
check "the outside site opens in the system browser" wait_for 20 browser_opened "$outside"
check "the outside link sends nothing to the provider" \
  bash -c '! grep -q outside "$1"' _ "$TESSALY_PROVIDER_LOG"

check "the provider link can be clicked" click_tile provider_window
check "the provider page opens in the main window" \
  wait_for 20 saw_request_since "$mark" host=www.veltra.test path=/about
check "and not in the system browser" bash -c '! grep -q "/about" "$1"' _ "$TESSALY_BROWSER_LOG"
check "only the main window exists" test "$(main_window_count)" = 1

kill -TERM "$tessaly_pid"
await_exit "$tessaly_pid" 20
check "SIGTERM ends the program with status 0" test "$exit_status" = 0
finish_sandboxed
