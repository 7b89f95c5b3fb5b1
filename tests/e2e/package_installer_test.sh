#!/usr/bin/env bash
# The GTK backend's package installer against a real PackageKit daemon on a
# private system bus, in a throwaway root (system_root.sh): a package and
# its upgrade are installed; a truncated package, a user without the right
# to install, PackageKit missing and the system bus missing each end in an
# error that says why, and the installed version stays. Needs root; skipped
# (77) otherwise.
# Usage: package_installer_test.sh HELPER
HELPER=$(realpath "$1")
[[ -z "${E2E_TRACE:-}" ]] || set -x
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/system_root.sh"

if [[ "$(id -u)" -ne 0 ]]; then
  echo "SKIP: installing packages into a throwaway root needs root" >&2
  exit 77
fi
if [[ -z "${TESSALY_IN_MOUNT_NAMESPACE:-}" ]]; then
  TESSALY_IN_MOUNT_NAMESPACE=1 exec unshare --mount --propagation private "$0" "$@"
fi
for program in /usr/libexec/packagekitd /usr/lib/polkit-1/polkitd dbus-daemon dpkg-deb setpriv; do
  command -v "$program" >/dev/null || { echo "$program not found (run scripts/deps --test)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-packages.XXXXXX")
chmod 0755 "$work"
trap 'system_root_stop; system_root_remove; rm -rf "$work"' EXIT

# A small package of VERSION whose program prints its version.
make_package() {  # make_package VERSION -> its path
  local tree="$work/tree-$1"
  mkdir -p "$tree/DEBIAN" "$tree/usr/bin"
  cat >"$tree/DEBIAN/control" <<CONTROL
Package: tessaly-fixture
Version: $1
Architecture: all
Maintainer: Tessaly tests <tests@tessalyproject.test>
Description: fixture of the package installer test
CONTROL
  printf '#!/bin/sh\necho %s\n' "$1" >"$tree/usr/bin/tessaly-fixture"
  chmod 0755 "$tree/usr/bin/tessaly-fixture"
  dpkg-deb --root-owner-group -Zgzip --build "$tree" "$work/tessaly-fixture_$1_all.deb" >/dev/null
  chmod 0644 "$work/tessaly-fixture_$1_all.deb"
  echo "$work/tessaly-fixture_$1_all.deb"
}

# Runs the helper in the root as USER (a name; root or nobody) on PACKAGE;
# its output goes to $work/out, its error to $work/err.
install_as() {  # install_as USER PACKAGE
  local who=()
  [[ "$1" == root ]] || who=(setpriv --reuid="$1" --regid="$1" --clear-groups)
  in_root "${who[@]}" "$HELPER" "$2" >"$work/out" 2>"$work/err"
}
fails() { ! "$@"; }
error_starts() { [[ "$(cat "$work/err")" == "$1"* ]]; }

version1=$(make_package 1.0.0)
version2=$(make_package 2.0.0)
truncated="$work/tessaly-fixture_3.0.0_all.deb"
head -c 300 "$(make_package 3.0.0)" >"$truncated"

check "the throwaway root starts with its bus, polkit and PackageKit" system_root_start
check "the fixture is not installed on the machine itself" test -z "$(dpkg-query -W tessaly-fixture 2>/dev/null)"

check "a package is installed" install_as root "$version1"
check "and the package database holds it" test "$(root_package_version tessaly-fixture)" = 1.0.0
check "its program runs" test "$(in_root tessaly-fixture)" = 1.0.0
check "its upgrade is installed" install_as root "$version2"
check "the database holds the new version" test "$(root_package_version tessaly-fixture)" = 2.0.0
check "the new program runs" test "$(in_root tessaly-fixture)" = 2.0.0

check "a truncated package fails" fails install_as root "$truncated"
check "with PackageKit's reason" error_starts "PackageKit: "
echo "truncated: $(cat "$work/err")"
check "and the installed version stays" test "$(root_package_version tessaly-fixture)" = 2.0.0

check "a user who may not install is refused" fails install_as 65534 "$version1"
check "with PackageKit's reason" error_starts "PackageKit: "
echo "refused: $(cat "$work/err")"
check "and the installed version stays" test "$(root_package_version tessaly-fixture)" = 2.0.0

check "PackageKit can be taken off the system" packagekit_remove
check "without PackageKit the install fails" fails install_as root "$version1"
check "saying PackageKit is not available" error_starts "PackageKit is not available: "
echo "absent: $(cat "$work/err")"

system_root_stop
check "without a system bus the install fails" fails install_as root "$version1"
check "saying so" error_starts "the system bus is not available: "
echo "no bus: $(cat "$work/err")"

check "the machine's own package database never changed" test -z "$(dpkg-query -W tessaly-fixture 2>/dev/null)"
finish
