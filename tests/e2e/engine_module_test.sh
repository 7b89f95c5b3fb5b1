#!/usr/bin/env bash
# The program without a usable web engine module beside it: no module, a
# file that is not one, a module without the entry point, and one of
# another build. Each start says why in one "[web view]" line and ends as a
# start whose web view cannot be made does: the window goes, and with it
# the program, with status 0.
# Usage: engine_module_test.sh TESSALY NO_ENTRY_MODULE OTHER_BUILD_MODULE
TESSALY=$1
no_entry=$2
other_build=$3
[[ -z "${E2E_TRACE:-}" ]] || set -x
source "$(dirname "$0")/lib.sh"

program_dir=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-engine.XXXXXX")
profiles+=("$program_dir")
cp "$TESSALY" "$(dirname "$TESSALY")/tessaly-fetch" "$program_dir/"
cp -r "$(dirname "$TESSALY")/web-process" "$program_dir/"
program=$TESSALY
TESSALY="$program_dir/tessaly"

# case | what stands as tessaly-engine.so ("" for nothing) | what the line says
cases=(
  "missing||the engine module tessaly-engine.so is missing: neither "
  "not a module|text|the engine module cannot be opened: "
  "no entry point|$no_entry|has no entry point tessaly_web_engine"
  "another build|$other_build|is not of this build"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name module says <<<"$entry"
  rm -f "$program_dir/tessaly-engine.so"
  if [[ $module == text ]]; then
    echo "not a shared object" >"$program_dir/tessaly-engine.so"
  elif [[ -n $module ]]; then
    cp "$module" "$program_dir/tessaly-engine.so"
  fi
  fresh_profile
  start_tessaly
  await_exit "$tessaly_pid" 30
  check "$name: the program ends with status 0" test "$exit_status" = 0
  # The end of the test shows the last start's output only.
  if [[ $exit_status != 0 ]]; then
    echo "--- $name: the program's standard error"
    cat "$profile/stderr"
  fi
  check "$name: one [web view] line says why" \
    test "$(grep -c '^\[web view\] ' "$profile/stderr")" = 1
  check "$name: ... and it names the cause" grep -qF "$says" "$profile/stderr"
done

# The same program beside its own module makes its web view and stays.
cp "$(dirname "$program")/tessaly-engine.so" "$program_dir/"
fresh_profile
start_tessaly
check "with its module: one main window appears" wait_for 20 has_settled_main_window
check "with its module: still running" kill -0 "$tessaly_pid"
check "with its module: no [web view] line" bash -c "! grep -q '^\[web view\] ' '$profile/stderr'"
kill -TERM "$tessaly_pid"
await_exit "$tessaly_pid" 20
check "with its module: SIGTERM ends it with status 0" test "$exit_status" = 0

finish
