#!/usr/bin/env bash
# The main window on the real program: a normal start shows it; the window
# manager's close request hides it to the tray and the program goes on; a
# second start hands over and ends with status 0 without a
# window of its own, and the running program's window comes back.
# On Wayland the toolkit picks its backend itself, with no X display in the
# session, and the program talks to the compositor alone; the compositor
# here has no input devices to ask for a close, so the window is hidden by
# starting minimised instead; where the compositor takes activation tokens,
# the second start's token reaches it. Always on top from the settings keeps
# the window above the others on X11, and on Wayland, where a client cannot
# ask for it, gives one diagnostic line.
TESSALY=$1
[[ -z "${E2E_TRACE:-}" ]] || set -x
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/panel.sh"

# The processes of the program: itself and its children (the web engine's).
program_pids() { echo "$tessaly_pid"; ps -o pid= --ppid "$tessaly_pid" 2>/dev/null || true; }

# The addresses that the program's connected local sockets reach, one a
# line: the path of each peer's socket (its listening socket's), as ss shows
# them; "*" for peers without one.
peer_addresses() {
  local sockets pid
  sockets=$(ss -xpn 2>/dev/null)
  for pid in $(program_pids); do
    # "u_str ESTAB 0 0 LOCAL-PATH LOCAL-INODE PEER-PATH PEER-INODE users:(...)"
    awk -v pid="pid=$pid," '$0 ~ pid { print $8 }' <<<"$sockets"
  done | sort -u | while read -r peer; do
    awk -v peer="$peer" '$6 == peer { print $5 }' <<<"$sockets"
  done
}

# grep reads all of it: with -q it would end early and fail the pipe.
talks_to_compositor() { peer_addresses | grep -x "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" >/dev/null; }
talks_to_x_server() { peer_addresses | grep 'X11-unix' >/dev/null; }
no_display_for_program() { ! tr '\0' '\n' <"/proc/$tessaly_pid/environ" | grep -q '^DISPLAY='; }
compositor_has() { weston-info 2>/dev/null | grep -q "interface: '$1'"; }
activation_requested() { grep -q 'rq xdg_activation_v1@[0-9]*\.activate(' "$TESSALY_WAYLAND_PROTOCOL_LOG"; }

fresh_profile
# The tray needs a panel; without one it waits for one and the program runs
# on, but a panel makes this the usual desktop.
panel_start
panel '{"cmd": "own"}' || true

if on_wayland; then
  unset GDK_BACKEND
  start_tessaly
  check "a normal start shows the window" wait_for 20 main_window_shown
  check "the program has no X display" no_display_for_program
  check "the program is a client of the compositor" talks_to_compositor
  check "no process of the program talks to an X server" eval '! talks_to_x_server'
  kill -TERM "$tessaly_pid"
  await_exit "$tessaly_pid" 20
  check "the program ends with status 0 (normal start)" test "$exit_status" = 0
  start_tessaly --start-minimised
  # Set up by the time its tray item registers, which comes after it has
  # claimed the single instance. Its own item: the normal start's
  # registered with the same panel, and a second start that ran before
  # this program's claim would become the running instance instead.
  check "the tray item registers" panel_wait_registered 20
  check "started minimised, the window stays hidden" main_window_hidden
  check "started minimised, the program goes on" program_runs
else
  start_tessaly
  check "a normal start shows the window" wait_for 20 main_window_shown
  window=$(main_window_id)

  request_close "$window"
  check "a close request hides the window" wait_for 10 main_window_hidden
  check "the program goes on after the close request" program_runs
  check "the window is hidden, not gone" test "$(main_window_id)" = "$window"
fi

# Three more starts: each hands over and ends with 0 on its own (the
# time-out only catches one that hangs; how quickly it ends is a matter for
# the benchmarks, not for a test on a busy machine).
statuses=()
for _ in 1 2 3; do
  status=0
  timeout 20 "$TESSALY" 2>>"$profile/second-stderr" || status=$?
  statuses+=("$status")
done
check "a second start ends with status 0 (${statuses[*]})" test "${statuses[*]}" = "0 0 0"
check "the running program's window comes back" wait_for 10 main_window_shown
check "the second start opened no window" test "$(main_window_count)" -eq 1
check "the first program still runs" program_runs
if on_sway; then
  echo "skipped here: e2e.wayland.activation shows the token reaching sway"
elif on_wayland; then
  if compositor_has xdg_activation_v1; then
    check "the second start's activation token reaches the compositor" wait_for 10 activation_requested
  else
    echo "skipped: the compositor has no xdg_activation_v1, so no token can reach it"
  fi
fi

# One found ended above has been waited for, and its end reported.
if program_runs; then
  kill -TERM "$tessaly_pid" 2>/dev/null || true
  await_exit "$tessaly_pid" 20
  check "the program ends with status 0" test "$exit_status" = 0
fi

# Always on top from the settings: the window manager keeps the window above
# the others on X11; a Wayland compositor takes no such request from a
# client, and the program says so in one diagnostic line and goes on.
fresh_profile
mkdir -p "$XDG_DATA_HOME/org.tessalyproject.tessaly"
chmod 700 "$XDG_DATA_HOME/org.tessalyproject.tessaly"
printf '{"alwaysOnTop": true}' >"$XDG_DATA_HOME/org.tessalyproject.tessaly/settings.json"
on_top_lines() { grep -ciE '^\[[a-z-]+\] .*always[- ]on[- ]top' "$profile/stderr" || true; }
start_tessaly
check "always on top: the window shows" wait_for 20 main_window_shown
if on_wayland; then
  check "always on top: one diagnostic line says it cannot be had" wait_for 10 test "$(on_top_lines)" -ge 1
  check "always on top: only one" test "$(on_top_lines)" -eq 1
else
  check "always on top: the window is kept above" wait_for 10 wm_state_has _NET_WM_STATE_ABOVE
  check "always on top: no diagnostic line about it" test "$(on_top_lines)" -eq 0
fi
check "always on top: the program goes on" program_runs
if program_runs; then
  kill -TERM "$tessaly_pid" 2>/dev/null || true
  await_exit "$tessaly_pid" 20
  check "always on top: the program ends with status 0" test "$exit_status" = 0
fi
panel_stop
finish
