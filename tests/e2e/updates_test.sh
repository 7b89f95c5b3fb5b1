#!/usr/bin/env bash
# Self-update from the tray, as a user does it (inside scripts/sandbox). The
# program under test trusts the release key at RELEASE_KEY's public half.
# A newer release whose package is signed by another key: "Check for
# Updates" ends in the "Update Failed" dialog, nothing is started and the
# program goes on. The same release signed with the trusted key: the
# "Update Available" dialog, the package is verified, written to a private
# folder and started with the passive-mode arguments, and the program ends
# with status 0, leaving the rest to the installer.
TESSALY=$1
RELEASE_KEY=$2
[[ -z "${E2E_TRACE:-}" ]] || set -x
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/panel.sh"
source "$(dirname "$0")/../provider/e2e.sh"
require_sandbox

release_host=releases.tessalyproject.test
release_dir="$TESSALY_PROVIDER_DIR/release"
installer_log="$TESSALY_PROVIDER_DIR/installer.log"
mkdir -p "$release_dir"

# The package: an installer that writes down where it runs from and the
# arguments it was given.
make_package() {  # make_package NAME
  cat >"$release_dir/$1" <<PACKAGE
#!/bin/sh
{ printf '%s\n' "\$0"; printf '%s\n' "\$@"; } >'$installer_log'
PACKAGE
}

# latest.json offering version 99.0.0 with package NAME signed by KEY now,
# the signed comment naming the package as minisign does.
publish() {  # publish NAME KEY
  minisign -S -s "$2" -m "$release_dir/$1" -x "$release_dir/$1.minisig" \
    -t "timestamp:$(date +%s)"$'\t'"file:$1" >/dev/null || return 1
  "$provider_python" - "$1" "$(base64 -w 0 "$release_dir/$1.minisig")" >"$TESSALY_PROVIDER_DIR/latest.json" <<'PY'
import json, sys
name, signature = sys.argv[1], sys.argv[2]
print(json.dumps({"version": "99.0.0", "notes": "Faster start.", "pub_date": "2026-12-01T00:00:00Z",
                  "platforms": {"linux-x86_64": {
                      "url": "https://releases.tessalyproject.test/releases/download/" + name,
                      "signature": signature}}}))
PY
}

manifests_answered() { [[ -f "$TESSALY_PROVIDER_DIR/manifests.jsonl" ]] && wc -l <"$TESSALY_PROVIDER_DIR/manifests.jsonl" || echo 0; }
answered_more_than() { (($(manifests_answered) > $1)); }
# A message box of the program: its title is the product name, a dash and
# the box's own title.
has_dialog() { xdotool search --name "^Tessaly — $1\$" >/dev/null 2>&1; }

other_key="$TESSALY_PROVIDER_DIR/other.key"
minisign -G -W -f -p "$TESSALY_PROVIDER_DIR/other.pub" -s "$other_key" >/dev/null
make_package tessaly-99.0.0-x86_64.run

fresh_profile
panel_start
check "the test panel owns the watcher name" panel '{"cmd": "own"}'
start_tessaly
check "the tray item registers" panel_wait_event '"event": "registered"' 20
# The check at start finds the build's own version; the offer comes after.
check "the check at start is answered" wait_for 30 answered_more_than 0

check "a release signed by another key is published" publish tessaly-99.0.0-x86_64.run "$other_key"
before=$(manifests_answered)
check "Check for Updates can be clicked" panel_click "Check for Updates"
check "the release host is asked" wait_for 20 answered_more_than "$before"
check "the package is fetched" wait_for 20 saw_request host=$release_host path=/releases/download/tessaly-99.0.0-x86_64.run
check "the Update Failed dialog appears" wait_for 20 has_dialog "Update Failed"
check "the dialog carries the product icon" \
  test -n "$(icon_sizes "$(xdotool search --name '^Tessaly — Update Failed$' 2>/dev/null | head -n 1)")"
check "the stderr names the failed signature check" grep -q 'install failed: .*signature' "$profile/stderr"
check "nothing was started" test ! -e "$installer_log"
check "the program goes on" kill -0 "$tessaly_pid"
check "and keeps its main window" has_main_window

check "the release signed by the trusted key is published" publish tessaly-99.0.0-x86_64.run "$RELEASE_KEY"
check "Check for Updates can be clicked again" panel_click "Check for Updates"
check "the Update Available dialog appears" wait_for 20 has_dialog "Update Available"
check "the installer is started" wait_for 20 test -s "$installer_log"
mapfile -t installer_lines <"$installer_log"
check "from a private folder of its own" \
  bash -c '[[ "$1" == */tessaly-update.*/tessaly-99.0.0-x86_64.run && "$(stat -c %a "$(dirname "$1")")" == 700 ]]' _ "${installer_lines[0]}"
check "with the passive-mode arguments" test "${installer_lines[*]:1}" = "/P /R /UPDATE /ARGS"
await_exit "$tessaly_pid" 20
check "the program ends with status 0" test "$exit_status" = 0
panel_stop
finish_sandboxed
