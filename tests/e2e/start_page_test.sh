#!/usr/bin/env bash
# The start page of the real program (run inside scripts/sandbox): while the
# provider has not answered yet, the shown window reads "Loading Tessaly…"
# (read off the screen), and once the answer comes the application page
# replaces it.
TESSALY=$1
[[ -z "${E2E_TRACE:-}" ]] || set -x
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../provider/e2e.sh"
require_sandbox

app=www.veltracloud.test
hold="$TESSALY_PROVIDER_DIR/hold-root"


touch "$hold"
fresh_profile
start_tessaly
check "the window asks for the application page" wait_for 40 saw_request host=$app path=/ method=GET
check "the start page reads Loading Tessaly" wait_for 30 screen_reads start-page "Loading Tessaly"
rm -f "$hold"
check "the application page replaces it" \
  wait_for 30 saw_request host=$app q.tag=settled q.chrome=1
check "the start page is gone from the screen" wait_for 30 screen_no_longer_reads application-page "Loading Tessaly"
kill -TERM "$tessaly_pid"
await_exit "$tessaly_pid" 20
finish_sandboxed
