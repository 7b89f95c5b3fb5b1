#!/usr/bin/env bash
# Self-update of a build made from source, from the tray, as a user does it
# (inside scripts/sandbox). Such a build cannot install a package, so a
# newer release is only announced: "Check for Updates" shows the "Update
# Available" dialog with the new version and its notes, nothing is
# downloaded or written, and the program goes on. The program under test
# trusts the release key at RELEASE_KEY's public half.
TESSALY=$1
RELEASE_KEY=$2
[[ -z "${E2E_TRACE:-}" ]] || set -x
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/panel.sh"
source "$(dirname "$0")/../provider/e2e.sh"
require_sandbox

release_dir="$TESSALY_PROVIDER_DIR/release"
mkdir -p "$release_dir"

# latest.json offering version 99.0.0 with package NAME signed by KEY now,
# the signed comment naming the package as minisign does.
publish() {  # publish NAME KEY
  printf 'a package\n' >"$release_dir/$1"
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
# Other tests' folders in the same temporary folder may go while it is
# read, which find reports; only this user's update folders count.
package_folders() {
  { find "${TMPDIR:-/tmp}" -maxdepth 1 -name 'tessaly-update.*' -user "$(id -u)" 2>/dev/null || true; } | wc -l
}

fresh_profile
panel_start
check "the test panel owns the watcher name" panel '{"cmd": "own"}'
start_tessaly
check "the tray item registers" panel_wait_event '"event": "registered"' 20
# The check at start finds the build's own version; the offer comes after.
check "the check at start is answered" wait_for 30 answered_more_than 0

folders_before=$(package_folders)
check "a newer release is published" publish tessaly_99.0.0_amd64.deb "$RELEASE_KEY"
before=$(manifests_answered)
check "Check for Updates can be clicked" panel_click "Check for Updates"
check "the release host is asked" wait_for 20 answered_more_than "$before"
check "the Update Available dialog appears" wait_for 20 has_dialog "Update Available"
check "the dialog carries the product icon" \
  test -n "$(icon_sizes "$(xdotool search --name '^Tessaly — Update Available$' 2>/dev/null | head -n 1)")"
check "the stderr names the new version" grep -q 'found .* -> 99.0.0' "$profile/stderr"
check "no package is asked for" bash -c '! grep -q "/releases/download/" "$TESSALY_PROVIDER_LOG"'
check "no package folder is made" test "$(package_folders)" = "$folders_before"
check "the program goes on" kill -0 "$tessaly_pid"
check "and keeps its main window" has_main_window
panel_stop
finish_sandboxed
