#!/usr/bin/env bash
# Usage: update_test.sh BUILD_DIR CURRENT_PROGRAM NEXT_PROGRAM RELEASE_KEY
#
# The self-update of the installed package, end to end, as a user meets it.
# The build's .deb (made with its CPack configuration) is packaged twice,
# each time with a copy of the program that is of installer kind "deb" and
# trusts RELEASE_KEY's public half: CURRENT_PROGRAM at the build's version
# and NEXT_PROGRAM at the next one. The current package is installed in a
# throwaway root with its own system bus, polkit and PackageKit
# (tests/e2e/system_root.sh), inside scripts/sandbox (the stand-in provider
# and its release host) and a test desktop session. /usr/bin/tessaly starts
# there, signs in through the stand-in, and "Check for Updates" from the test
# panel meets, in turn: a package signed with another key, a truncated
# package, a user who may not install (in a session of their own) and
# PackageKit gone from the bus; each ends in "Update Failed" with its
# reason, the old version installed and running, and no package folder
# left. Then the next version, signed with the release key, is installed
# through PackageKit: the package database holds it, the same process (the
# restart replaces the program in place) now runs the new program, signed
# in, and no package folder is left. Needs root; skipped (77) otherwise.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
e2e=$(cd "$here/../e2e" && pwd)
root_dir=$(cd "$here/../.." && pwd)

if [[ "${1:-}" != --inner && "${1:-}" != --unprivileged ]]; then
  build=$(realpath "${1:?usage: update_test.sh BUILD_DIR CURRENT_PROGRAM NEXT_PROGRAM RELEASE_KEY}")
  current_program=$(realpath "${2:?}") next_program=$(realpath "${3:?}") key=$(realpath "${4:?}")
  if [[ "$(id -u)" -ne 0 ]]; then
    echo "SKIP: installing packages into a throwaway root needs root" >&2
    exit 77
  fi
  for tool in cpack dpkg-deb minisign strip setpriv unshare chroot /usr/libexec/packagekitd \
    /usr/lib/polkit-1/polkitd dbus-daemon; do
    command -v "$tool" >/dev/null || { echo "$tool not found (run scripts/deps --test)" >&2; exit 1; }
  done
  work=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-update-test.XXXXXX")
  chmod 0755 "$work"
  trap 'rm -rf "$work"' EXIT

  # The build's own package, then the same package with another program
  # and version in it: what a release of that version would be.
  mkdir "$work/cpack"
  (cd "$work/cpack" && cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log" >&2; echo "cpack failed" >&2; exit 1; }
  built=("$work"/cpack/tessaly_*.deb)
  [[ -f "${built[0]}" ]] || { echo "cpack made no tessaly_*.deb" >&2; exit 1; }
  repackage() {  # repackage PROGRAM -> the package's path
    local version tree="$work/tree"
    version=$("$1" --version | sed -n 's/^Tessaly //p')
    rm -rf "$tree"
    dpkg-deb -R "${built[0]}" "$tree"
    strip --strip-unneeded -o "$tree/usr/bin/tessaly" "$1"
    chmod 0755 "$tree/usr/bin/tessaly"
    sed -i "s/^Version: .*/Version: $version/" "$tree/DEBIAN/control"
    (cd "$tree" && find usr -type f -printf '%P\0' | sort -z | sed -z 's|^|usr/|' | xargs -0 md5sum >DEBIAN/md5sums)
    dpkg-deb --root-owner-group --build "$tree" "$work/tessaly_${version}_amd64.deb" >/dev/null
    chmod 0644 "$work/tessaly_${version}_amd64.deb"
    echo "$work/tessaly_${version}_amd64.deb"
  }
  current_deb=$(repackage "$current_program")
  next_deb=$(repackage "$next_program")
  # A key the program does not trust.
  minisign -G -W -f -p "$work/other.pub" -s "$work/other.key" >/dev/null
  status=0
  "$root_dir/scripts/sandbox" "$root_dir/tests/desktop-session" "$0" --inner \
    "$work" "$current_deb" "$next_deb" "$key" || status=$?
  exit "$status"
fi

if [[ "$1" == --unprivileged ]]; then
  # A user who may not install packages, in a desktop session of their own
  # inside the root: the check at start and "Check for Updates" both find
  # the next version, and PackageKit refuses to install it.
  current_version=$2
  [[ -z "${E2E_TRACE:-}" ]] || set -x
  TESSALY=/usr/bin/tessaly
  source "$e2e/lib.sh"
  source "$e2e/panel.sh"
  e2e_output=$(mktemp -d)
  output_dir() { echo "$e2e_output"; }
  source "$here/update_checks.sh"
  program_tmp=$TMPDIR
  installed_version() { dpkg-query -W -f '${Version}' tessaly; }
  fresh_profile
  panel_start
  check "refused: the test panel owns the watcher name" panel '{"cmd": "own"}'
  start_tessaly
  check "refused: the tray item registers" panel_wait_event '"event": "registered"' 30
  check "refused: the check at start fails" wait_for 120 more_failures_logged 0
  check "refused: saying authorisation was refused" grep -q 'PackageKit: .*authenticat' <<<"$(last_failure)"
  echo "refused at start: $(last_failure)"
  check "refused: no dialog for the check at start" test "$(dialog_count "Update Failed")" = 0
  update_fails "refused" 'PackageKit: .*authenticat' "authenticat"
  kill -TERM "$tessaly_pid"
  await_exit "$tessaly_pid" 20
  check "refused: the program ends with status 0" test "$exit_status" = 0
  panel_stop
  rm -rf "$e2e_output"
  finish
  exit 0
fi

shift
work=$1 current_deb=$2 next_deb=$3 key=$4
[[ -z "${E2E_TRACE:-}" ]] || set -x
source "$e2e/lib.sh"
source "$e2e/panel.sh"
source "$e2e/system_root.sh"
source "$root_dir/tests/provider/e2e.sh"
source "$here/update_checks.sh"
require_sandbox

# A check that the rest of the test needs: when it fails, the test ends.
require() {
  check "$@"
  ((failures == 0)) || finish_sandboxed
}

current_version=$(dpkg-deb -f "$current_deb" Version)
next_version=$(dpkg-deb -f "$next_deb" Version)
release_dir="$TESSALY_PROVIDER_DIR/release"
mkdir -p "$release_dir"
app=www.veltracloud.test
session_name=X-VELTRA-DS-WEB-SESSION-TOKEN

trap 'panel_stop; [[ -z "${tessaly_pid:-}" ]] || kill -KILL "$tessaly_pid" 2>/dev/null || true; system_root_stop; system_root_remove' EXIT

# latest.json offering the next version, its package the bytes of FILE
# signed with KEY now, the signed comment naming the package as minisign
# does.
publish() {  # publish FILE KEY
  local name="tessaly_${next_version}_amd64.deb"
  cp "$1" "$release_dir/$name"
  minisign -S -s "$2" -m "$release_dir/$name" -x "$work/signature" \
    -t "timestamp:$(date +%s)"$'\t'"file:$name" >/dev/null || return 1
  "$provider_python" - "$next_version" "$name" "$(base64 -w 0 "$work/signature")" \
    >"$TESSALY_PROVIDER_DIR/latest.json" <<'PY'
import json, sys
version, name, signature = sys.argv[1:4]
print(json.dumps({"version": version, "notes": "Faster start.", "pub_date": "2026-12-01T00:00:00Z",
                  "platforms": {"linux-x86_64-deb": {
                      "url": "https://releases.tessalyproject.test/releases/download/" + name,
                      "signature": signature}}}))
PY
}

host_package() { dpkg-query -W -f '${db:Status-Status} ${Version}' tessaly 2>/dev/null || true; }
host_package_before=$(host_package)
require "the throwaway root starts with its bus, polkit and PackageKit" system_root_start
# The sandbox's host names and test authority, which the overlay (the bare
# root file system) does not show.
mount --bind /etc/hosts "$system_root/etc/hosts"
mount --bind /etc/ssl/certs/ca-certificates.crt "$system_root/etc/ssl/certs/ca-certificates.crt"
in_root dpkg -i "$current_deb" >"$work/dpkg.log" 2>&1 || cat "$work/dpkg.log"
require "the current package is installed in the root" test "$(root_package_version tessaly)" = "$current_version"

# The program runs in the root as the desktop starts it, with the session's
# environment; the update's folders go to a temporary folder of its own.
program_tmp="$work/tmp"
mkdir -m 0700 "$program_tmp"
launcher="$work/launch"
printf '#!/bin/sh\nexec chroot %q env TMPDIR=%q SSL_CERT_FILE=/etc/ssl/certs/ca-certificates.crt /usr/bin/tessaly "$@"\n' \
  "$system_root" "$program_tmp" >"$launcher"
chmod 0755 "$launcher"
TESSALY=$launcher
installed_version() { root_package_version tessaly; }
runs_installed_program() {
  local running installed
  running=$(stat -L -c %d:%i "/proc/$tessaly_pid/exe" 2>/dev/null) installed=$(stat -c %d:%i "$system_root/usr/bin/tessaly")
  [[ -n "$running" && "$running" == "$installed" ]]
}

# (The panel's coprocess is out of reach in a pipeline, hence the variable.)
menu_has() {
  local lines
  lines=$(panel_menu_lines)
  grep -qxF "$1" <<<"$lines" || { echo "menu: $lines" >&2; return 1; }
}

# The first request since MARK that matches carries the session token.
first_request_signed_in() {  # first_request_signed_in MARK FILTER...
  local header
  header=$(requests_since "$@" | head -n 1 |
    "$provider_python" -c 'import json,sys; print(json.loads(sys.stdin.read() or "{}").get("cookie") or "")')
  [[ "$(cookie_value "$header" $session_name)" == "$session" ]] || { echo "no session token in: $header" >&2; return 1; }
}

# 1. The installed program starts, and the user signs in.
fresh_profile
panel_start
check "the test panel owns the watcher name" panel '{"cmd": "own"}'
start_tessaly
require "the installed program runs" wait_for 20 runs_installed_program
require "the tray item registers" panel_wait_event '"event": "registered"' 30
require "the signed-out application page loads" wait_for 40 saw_request host=$app q.tag=settled q.signedIn=0
check "the sign-in link can be clicked" click_tile signin
check "the main window shows the sign-in page" wait_for 20 saw_request host=signin.veltra.test q.tag=signin
check "the sign-in button can be clicked" click_in_main_window 640 400
require "the window is back on the signed-in application root" \
  wait_for 20 saw_request host=$app q.tag=settled q.signedIn=1
session=$(issued_values $session_name | tail -n 1)
check "cookies.json holds the session token" wait_for 15 stored_cookie_has $session_name "$session" .veltracloud.test

# 2. Updates that fail: each ends in "Update Failed" with its reason, and
# nothing changes.
publish "$next_deb" "$work/other.key"
update_fails "signed with another key" 'signature|key' "signature|key"
head -c 4096 "$next_deb" >"$work/truncated.deb"
publish "$work/truncated.deb" "$key"
update_fails "a truncated package" '^\[updater\] install failed: PackageKit: ' "PackageKit"
# As a user who may not install, in a session of their own.
run_unprivileged() {
  local user_tmp="$work/tmp-user"
  mkdir -m 0700 "$user_tmp"
  chown 65534:65534 "$user_tmp"
  local as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups) engine=()
  # WebKit's page sandbox needs user namespaces, which a kernel may not give
  # a user (root has them); what is tested here is the install.
  in_root "${as_user[@]}" unshare --user true 2>/dev/null || engine=(WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1)
  in_root "${as_user[@]}" \
    env TMPDIR="$user_tmp" SSL_CERT_FILE=/etc/ssl/certs/ca-certificates.crt ${E2E_TRACE:+E2E_TRACE=1} "${engine[@]}" \
    "$root_dir/tests/desktop-session" "$here/update_test.sh" --unprivileged "$current_version"
}
publish "$next_deb" "$key"
check "a user who may not install is refused, and the program goes on" run_unprivileged
check "and the old version stays installed" test "$(installed_version)" = "$current_version"

check "PackageKit can be taken off the system bus" packagekit_remove
publish "$next_deb" "$key"
update_fails "PackageKit not on the bus" 'PackageKit is not available: ' "not available"
check "PackageKit comes back" packagekit_restore

# 3. The update: the next version from the release host, installed through
# PackageKit, and the program starts again as the new version.
publish "$next_deb" "$key"
mark=$(request_mark)
check "Check for Updates can be clicked" panel_click "Check for Updates"
check "the package is downloaded" wait_for 60 saw_request_since "$mark" path~^/releases/download/
require "the package database holds the new version" wait_for 180 installed_is "$next_version"
check "the same process now runs the new program" wait_for 60 running_is "$next_version"
check "which is the installed one" runs_installed_program
check "the old program's dialog went with it" no_dialogs "Update Available"
check "the new version's tray item registers" panel_read_until '"event": "registered"' 60
check "the new version restores the sign-in" \
  wait_for 40 grep -q '^\[cookies\] restored persisted Veltra cookies$' "$profile/stderr"
check "the new version loads the application page" wait_for 40 saw_request_since "$mark" host=$app path=/
check "its first request carries the session token" first_request_signed_in "$mark" host=$app path=/
check "the page is signed in" wait_for 20 saw_request_since "$mark" host=$app q.tag=settled q.signedIn=1
check "no package folder is left" test "$(package_folders)" = 0
check "the tray menu names the new version" menu_has "Version $next_version (disabled)"

kill -TERM "$tessaly_pid"
await_exit "$tessaly_pid" 20
check "the new version ends with status 0" test "$exit_status" = 0
tessaly_pid=
panel_stop
check "the machine's own package database never changed" test "$(host_package)" = "$host_package_before"
finish_sandboxed
