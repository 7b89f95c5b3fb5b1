# A throwaway copy of the machine's root in which packages can really be
# installed, with its own system bus, polkit and PackageKit. Source this file
# from a script that runs as root in a private mount namespace (unshare -m).
#
# The root is an overlay over / whose changes live in a tmpfs: /proc, /sys,
# /dev and /tmp are the machine's own, /run is fresh. Everything written in
# it (the package database, /usr) vanishes with the namespace, so the
# machine's own packages never change. Inside it, as on a system without a
# service manager, the system bus, polkitd and packagekitd are started by
# hand. Sets system_root; in_root runs a command in it.

system_root_pids=()

system_root_start() {
  local base
  base=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-root.XXXXXX")
  mount -t tmpfs -o mode=0700 tmpfs "$base"
  mkdir -p "$base/upper" "$base/work" "$base/root"
  mount -t overlay overlay -o "lowerdir=/,upperdir=$base/upper,workdir=$base/work" "$base/root"
  system_root=$base/root
  system_root_base=$base
  local dir
  for dir in proc sys dev tmp; do mount --rbind "/$dir" "$system_root/$dir"; done
  mount -t tmpfs -o mode=0755 tmpfs "$system_root/run"
  mkdir -p "$system_root/run/dbus"
  in_root dbus-daemon --system --fork --print-pid >"$base/dbus.pid"
  wait_for 20 test -S "$system_root/run/dbus/system_bus_socket" || return 1
  system_root_pids+=("$(cat "$base/dbus.pid")")
  system_root_daemon /usr/lib/polkit-1/polkitd --no-debug
  wait_for 20 system_bus_has org.freedesktop.PolicyKit1 || return 1
  packagekit_start
}

root_environment=(/usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8)

# Runs a command inside the root, with a plain environment.
in_root() {
  chroot "$system_root" "${root_environment[@]}" "$@"
}

# Starts a daemon in the root; chroot and env exec it, so $! is its pid.
system_root_daemon() {  # system_root_daemon PROGRAM ARGS...
  chroot "$system_root" "${root_environment[@]}" "$@" >>"$system_root/run/daemons.log" 2>&1 &
  system_root_pids+=($!)
  last_daemon=$!
}

system_bus_has() {  # system_bus_has NAME
  in_root dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

packagekit_start() {
  system_root_daemon /usr/libexec/packagekitd
  packagekit_pid=$last_daemon
  wait_for 30 system_bus_has org.freedesktop.PackageKit
}

packagekit_files=(/usr/share/dbus-1/system-services/org.freedesktop.PackageKit.service /usr/libexec/packagekitd)

# PackageKit gone from the system: the daemon stopped, and neither it nor
# its bus activation file left for the bus to start it again (they are kept
# aside for packagekit_restore).
packagekit_remove() {
  kill "$packagekit_pid" 2>/dev/null || true
  wait "$packagekit_pid" 2>/dev/null || true
  local file
  mkdir -p "$system_root/run/packagekit-removed"
  for file in "${packagekit_files[@]}"; do
    mv "$system_root$file" "$system_root/run/packagekit-removed/$(basename "$file")"
  done
  system_bus_reload
  ! system_bus_has org.freedesktop.PackageKit
}

# PackageKit back after packagekit_remove, and running.
packagekit_restore() {
  local file
  for file in "${packagekit_files[@]}"; do
    mv "$system_root/run/packagekit-removed/$(basename "$file")" "$system_root$file"
  done
  system_bus_reload
  packagekit_start
}

system_bus_reload() {
  in_root dbus-send --system --type=method_call --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.ReloadConfig 2>/dev/null || true
}

# The version of PACKAGE in the root's package database, or nothing.
root_package_version() {  # root_package_version PACKAGE
  in_root dpkg-query -W -f '${Status} ${Version}\n' "$1" 2>/dev/null | sed -n 's/^install ok installed //p'
}

system_root_stop() {
  local pid
  for pid in "${system_root_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${system_root_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}

# The root and its folder gone (after system_root_stop): the mounts live only
# in this mount namespace, the folder they were made on in the machine's.
system_root_remove() {
  [[ -n "${system_root_base:-}" ]] || return 0
  umount --recursive --lazy "$system_root_base" 2>/dev/null || true
  rmdir "$system_root_base" 2>/dev/null || true
}
