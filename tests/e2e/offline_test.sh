#!/usr/bin/env bash
# The offline page of the real program (run inside scripts/sandbox): started
# while the provider resets every connection, the window shows the
# program's own page (read off the screen) instead of the engine's error
# text; once the provider answers again, the application page loads by
# itself, with no user action, within the longest wait between reloads.
TESSALY=$1
[[ -z "${E2E_TRACE:-}" ]] || set -x
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../provider/e2e.sh"
require_sandbox

app=www.veltracloud.test
refuse="$TESSALY_PROVIDER_DIR/refuse"

no_request() { ! saw_request "$@"; }
# OCR reads the white-on-blue label unreliably; the button is found by its
# colour instead: a button's worth of the offline page's button blue.
shows_retry_button() {  # shows_retry_button NAME
  screenshot_main_window "$1" || return 1
  local pixels
  pixels=$(convert "$(output_dir)/$1.png" -alpha off -fuzz 8% -fill '#ff00ff' -opaque '#0a66d8' -fuzz 0 \
    -fill black +opaque '#ff00ff' -fill white -opaque '#ff00ff' -format '%[fx:round(mean*w*h)]' info:) || return 1
  ((pixels > 2000))
}

touch "$refuse"
fresh_profile
start_tessaly
# The restore's attempts come first (about half a minute without a stored
# sign-in), then the home page fails.
check "the window shows the offline page" wait_for 90 screen_reads offline "reach the service"
check "the offline page has its Retry button" shows_retry_button offline-button
check "the provider was not reached" no_request host=$app path=/ method=GET
rm -f "$refuse"
# The longest wait between two reloads is a minute.
check "the application page loads by itself" wait_for 75 saw_request host=$app q.tag=settled q.chrome=1
check "the offline page is gone from the screen" \
  wait_for 30 screen_no_longer_reads application-page "reach the service"
kill -TERM "$tessaly_pid"
await_exit "$tessaly_pid" 20
finish_sandboxed
