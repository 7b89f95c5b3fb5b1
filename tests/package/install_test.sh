#!/usr/bin/env bash
# Usage: install_test.sh BUILD_DIR IDENTIFIER VERSION
#
# Packages the build in BUILD_DIR (the program IDENTIFIER at VERSION) with
# its CPack configuration and checks the package with lintian. Then installs
# it with apt-get in a throwaway root (an overlay over / in a private mount
# namespace, so that the machine's own root and package database stay as
# they are) and checks what a user gets: the program prints its version
# without a display, the desktop entry and the AppStream metadata validate,
# the icon theme holds every size and its cache names the icon, the
# updater's request process, the web engine module and the extension of its
# web processes are in their private folders, and removing
# the package leaves none of its files behind. Needs root; ends with 77
# (skipped) without it.
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }

if [[ "${1:-}" == --inner ]]; then
  # In the private mount namespace: build the throwaway root and run the
  # checks in it.
  shift
  work=$1 deb=$2 identifier=$3 version=$4
  mount -t tmpfs tmpfs "$work/layers"
  mkdir "$work/layers/upper" "$work/layers/work"
  mount -t overlay overlay -o "lowerdir=/,upperdir=$work/layers/upper,workdir=$work/layers/work" "$work/root"
  for dir in proc sys dev; do mount --rbind "/$dir" "$work/root/$dir"; done
  mount -t tmpfs tmpfs "$work/root/run"
  mount -t tmpfs tmpfs "$work/root/tmp"
  cp "$deb" "$work/root/tmp/"
  exec env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
    chroot "$work/root" /bin/bash -s -- "/tmp/$(basename "$deb")" "$identifier" "$version" <<'CHROOT'
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
deb=$1 identifier=$2 version=$3

! dpkg-query -W tessaly >/dev/null 2>&1 || fail "tessaly is installed before the test"
apt-get install -y -q "$deb" >/tmp/apt-install.log 2>&1 ||
  { cat /tmp/apt-install.log >&2; fail "apt-get install $deb"; }

# The installed program, with no display, session bus or data folder.
out="$(env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS HOME=/nonexistent /usr/bin/tessaly --version)" ||
  fail "tessaly --version exited with $?"
[[ "$out" == "Tessaly $version" ]] || fail "tessaly --version printed: $out"

# The updater's request process is where the installed program looks for
# it, runs with the libraries the package depends on, and the program itself
# does not load libcurl or a TLS library for it.
fetch=/usr/libexec/tessaly/tessaly-fetch
[[ -x "$fetch" ]] || fail "no $fetch"
status=0
"$fetch" >/dev/null 2>&1 || status=$?
[[ "$status" == 2 ]] || fail "$fetch without arguments exited with $status, not its usage error"
! ldd /usr/bin/tessaly | grep -E 'libcurl|libssl|libcrypto\.' || fail "/usr/bin/tessaly links libcurl or OpenSSL"

# The web engine module is where the installed program looks for it, every
# library it needs is there (the package depends on WebKitGTK through it),
# and the program itself, which opens it once its window has painted, links
# none of the engine's libraries, directly or through another.
engine=/usr/lib/tessaly/tessaly-engine.so
[[ -f "$engine" ]] || fail "no $engine"
! ldd "$engine" | grep 'not found' || fail "$engine needs a library that is not installed"
dpkg-query -W -f='${Depends}' tessaly | grep -q 'libwebkit2gtk-4\.1' || fail "the package does not depend on WebKitGTK"
engine_libraries='libwebkit2gtk|libjavascriptcoregtk|libsoup'
! readelf -d /usr/bin/tessaly | grep -E "NEEDED.*($engine_libraries)" || fail "/usr/bin/tessaly links the engine's libraries"
! ldd /usr/bin/tessaly | grep -E "$engine_libraries" || fail "/usr/bin/tessaly loads the engine's libraries"

# The extension of the engine's web processes is in the folder the engine
# module hands to the engine, alone there (the engine opens every module
# of the folder), and needs nothing that is not installed.
extension=/usr/lib/tessaly/web-process/tessaly-web-process.so
[[ -f "$extension" ]] || fail "no $extension"
[[ "$(ls /usr/lib/tessaly/web-process)" == tessaly-web-process.so ]] || fail "/usr/lib/tessaly/web-process holds more"
! ldd "$extension" | grep 'not found' || fail "$extension needs a library that is not installed"

desktop=/usr/share/applications/$identifier.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
grep -qx "StartupWMClass=$identifier" "$desktop" || fail "$desktop: no StartupWMClass=$identifier"
grep -qx "Icon=$identifier" "$desktop" || fail "$desktop: no Icon=$identifier"
metainfo=/usr/share/metainfo/$identifier.metainfo.xml
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli validate $metainfo"
grep -q "<release version=\"$version\"" "$metainfo" || fail "$metainfo: no release $version"
[[ -s /usr/share/man/man1/tessaly.1.gz ]] || fail "no manual page"
zcat /usr/share/man/man1/tessaly.1.gz | grep -q -- 'start\\-minimised' || fail "the manual page lacks --start-minimised"

# Every size in the directory of its size, with those pixels.
for size in 16 22 24 32 48 64 128 256 512; do
  png=/usr/share/icons/hicolor/${size}x${size}/apps/$identifier.png
  [[ -f "$png" ]] || fail "no icon $png"
  read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$png")
  width=$(( (w0 << 24) | (w1 << 16) | (w2 << 8) | w3 )) height=$(( (h0 << 24) | (h1 << 16) | (h2 << 8) | h3 ))
  [[ "$width" == "$size" && "$height" == "$size" ]] || fail "$png is ${width}x$height"
done
grep -q '<svg' "/usr/share/icons/hicolor/scalable/apps/$identifier.svg" || fail "no scalable icon"
# The icon theme's trigger has rebuilt the cache with the new icon in it.
grep -q "$identifier" /usr/share/icons/hicolor/icon-theme.cache || fail "the icon cache does not name $identifier"

# Removing the package takes all of its files with it; only directories
# that other packages own stay.
dpkg-query -L tessaly >/tmp/files
apt-get remove -y -q tessaly >/tmp/apt-remove.log 2>&1 || { cat /tmp/apt-remove.log >&2; fail "apt-get remove"; }
left=()
while IFS= read -r path; do
  [[ -n "$path" && "$path" != /. ]] || continue
  if [[ -e "$path" || -L "$path" ]]; then
    [[ -d "$path" && ! -L "$path" ]] && dpkg-query -S "$path" >/dev/null 2>&1 && continue
    left+=("$path")
  fi
done </tmp/files
((${#left[@]} == 0)) || fail "left behind by apt-get remove: ${left[*]}"
! dpkg-query -W -f='${db:Status-Status}' tessaly 2>/dev/null | grep -q installed || fail "tessaly still installed"
echo "installed, checked and removed $(basename "$deb")"
CHROOT
fi

build=$(realpath "${1:?usage: install_test.sh BUILD_DIR IDENTIFIER VERSION}")
identifier=${2:?} version=${3:?}
if [[ "$(id -u)" -ne 0 ]]; then
  echo "SKIP: installing a package in a throwaway root needs root" >&2
  exit 77
fi
for tool in cpack lintian unshare chroot apt-get; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps --test installs it)"
done

work=$(mktemp -d "$build/package-test.XXXXXX")
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
mkdir "$work/out" "$work/layers" "$work/root"
(cd "$work/out" && cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
debs=("$work"/out/tessaly_*.deb)
[[ -f "${debs[0]}" ]] || fail "cpack made no tessaly_*.deb"
deb=${debs[0]}

# Errors fail; warnings are overridden in the package with their reasons.
lintian --fail-on error "$deb" || fail "lintian reports errors"

host_status=$(dpkg-query -W -f='${db:Status-Status}' tessaly 2>/dev/null || true)
unshare --mount --propagation private "$0" --inner "$work" "$deb" "$identifier" "$version"
[[ "$(dpkg-query -W -f='${db:Status-Status}' tessaly 2>/dev/null || true)" == "$host_status" ]] ||
  fail "the machine's own package database changed"
