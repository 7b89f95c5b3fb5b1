#!/usr/bin/env bash
# Downloads from the stand-in provider (run inside scripts/sandbox), started
# by clicks on the application page: each lands in the user's Downloads
# folder under its own name, a second copy gets a numbered name, a URL
# ending in "/" still gives a file, percent escapes are decoded in the
# name, and each is announced by a desktop notification; a connection that
# drops halfway is announced as a failure and leaves no file that looks
# finished.
TESSALY=$1
[[ -z "${E2E_TRACE:-}" ]] || set -x
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../provider/e2e.sh"
require_sandbox

app=www.veltracloud.test

fresh_profile
downloads="$profile/Downloads"
mkdir -p "$downloads"
echo "XDG_DOWNLOAD_DIR=\"$downloads\"" >"$XDG_CONFIG_HOME/user-dirs.dirs"

# A notification server on the session bus that logs what it is shown.
notifications="$profile/notifications.jsonl"
: >"$notifications"
coproc NOTIFY { exec "$provider_python" "$(dirname "$0")/../webhost_engine/notification_server.py" "$notifications" 2>&1; }
read -r -t 20 ready <&"${NOTIFY[0]}" || ready=
check "the notification server is up" test "$ready" = ready

notified() {  # notified SUMMARY BODY
  "$provider_python" - "$notifications" "$1" "$2" <<'PY'
import json, sys
sys.exit(0 if any(e["summary"] == sys.argv[2] and e["body"] == sys.argv[3]
                  for e in map(json.loads, open(sys.argv[1]))) else 1)
PY
}

has_contents() {  # has_contents FILE TEXT
  [[ -f "$1" && "$(cat "$1")" == "$2" ]]
}

start_tessaly
check "the application page loads" wait_for 40 saw_request host=$app q.tag=settled

check "the named download can be clicked" click_tile dl_named
check "report.pdf is saved in Downloads" wait_for 20 has_contents "$downloads/report.pdf" "contents of report.pdf"
check "its notification says so" wait_for 10 notified "Tessaly download complete" "report.pdf saved to Downloads"

check "the named download can be clicked again" click_tile dl_named
check "the second copy gets a numbered name" \
  wait_for 20 has_contents "$downloads/report (1).pdf" "contents of report.pdf"
check "its notification names it" wait_for 10 notified "Tessaly download complete" "report (1).pdf saved to Downloads"

escaped_name='café menu (50%).txt'
check "the escaped download can be clicked" click_tile dl_escaped
check "its file name has the escapes decoded" \
  wait_for 20 has_contents "$downloads/$escaped_name" "contents of $escaped_name"
check "its notification names it" wait_for 10 notified "Tessaly download complete" "$escaped_name saved to Downloads"

nameless_file() { grep -lx '1,one' "$downloads"/* 2>/dev/null | head -n 1; }
has_nameless_file() { [[ -n "$(nameless_file)" ]]; }
check "the download from a URL ending in / can be clicked" click_tile dl_nameless
check "it is saved in Downloads too" wait_for 20 has_nameless_file
nameless=$(basename "$(nameless_file)")
check "under a name of its own ($nameless)" test -n "$nameless" -a "$nameless" != . -a "$nameless" != /
check "its notification names it" wait_for 10 notified "Tessaly download complete" "$nameless saved to Downloads"

check "the dropped download can be clicked" click_tile dl_drop
check "the dropped download is announced as failed" \
  wait_for 30 notified "Tessaly download failed" "Could not download big.bin"
check "and leaves no big.bin behind" test ! -e "$downloads/big.bin"
check "nothing was saved outside Downloads" bash -c '[[ -z "$(find "$1" "$PWD" -maxdepth 2 -name "report*.pdf" -not -path "$2/*")" ]]' \
  _ "$profile" "$downloads"

snapshot downloads-done
kill -TERM "$tessaly_pid"
await_exit "$tessaly_pid" 20
check "SIGTERM ends the program with status 0" test "$exit_status" = 0
cp "$notifications" "$(output_dir)/" 2>/dev/null || true
ls -la "$downloads" >"$(output_dir)/downloads.ls" 2>&1 || true
kill "$NOTIFY_PID" 2>/dev/null || true
finish_sandboxed
