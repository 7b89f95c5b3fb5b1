# Checks of the package update test (update_test.sh), shared by its run as
# root and its run as a user who may not install. Source after
# tests/e2e/lib.sh and panel.sh; expects program_tmp (the program's
# temporary folder), current_version, tessaly_pid once the program runs, and
# installed_version (a function: the version in the package database).

package_folders() { find "$program_tmp" -mindepth 1 -maxdepth 1 -name 'tessaly-update.*' | wc -l; }
# The version the running process's program file says it is.
running_version() { "/proc/$tessaly_pid/exe" --version 2>/dev/null | sed -n 's/^Tessaly //p'; }
installed_is() { [[ "$(installed_version)" == "$1" ]]; }
running_is() { [[ "$(running_version)" == "$1" ]]; }
# The program's message boxes with TITLE ("Tessaly — TITLE").
dialogs() { xdotool search --name "^Tessaly — $1\$" 2>/dev/null || true; }
dialog_count() { dialogs "$1" | grep -c . || true; }
no_dialogs() { [[ "$(dialog_count "$1")" == 0 ]]; }
more_dialogs() { (($(dialog_count "$1") > $2)); }
close_dialogs() {  # close_dialogs TITLE
  local id
  for id in $(dialogs "$1"); do
    xdotool windowactivate --sync "$id" key --clearmodifiers Return 2>/dev/null || true
  done
  wait_for 10 no_dialogs "$1"
}
# The text of the newest dialog with TITLE, read by OCR.
dialog_text() {  # dialog_text TITLE
  local id
  id=$(dialogs "$1" | tail -n 1)
  [[ -n "$id" ]] || return 1
  import -window "$id" "$(output_dir)/dialog.png" && tesseract "$(output_dir)/dialog.png" - 2>/dev/null
}
failures_logged() { grep -c '^\[updater\] install failed: ' "$profile/stderr" || true; }
more_failures_logged() { (($(failures_logged) > $1)); }
last_failure() { grep '^\[updater\] install failed: ' "$profile/stderr" | tail -n 1; }

# "Check for Updates" that fails: "Update Failed" with the reason, and
# nothing changes.
update_fails() {  # update_fails WHAT REASON_PATTERN OCR_WORD
  local failed dialogs_before
  failed=$(failures_logged)
  dialogs_before=$(dialog_count "Update Failed")
  check "$1: Check for Updates can be clicked" panel_click "Check for Updates"
  check "$1: the install fails" wait_for 120 more_failures_logged "$failed"
  check "$1: with the reason" grep -qE "$2" <<<"$(last_failure)"
  echo "$1: $(last_failure)"
  check "$1: the Update Failed dialog appears" wait_for 20 more_dialogs "Update Failed" "$dialogs_before"
  check "$1: the dialog gives the reason" grep -qiE "$3" <<<"$(dialog_text "Update Failed")"
  check "$1: the old version stays installed" test "$(installed_version)" = "$current_version"
  check "$1: the program goes on" kill -0 "$tessaly_pid"
  check "$1: as the old version" test "$(running_version)" = "$current_version"
  check "$1: with its main window" has_main_window
  check "$1: no package folder is left" test "$(package_folders)" = 0
  close_dialogs "Update Failed" || true
  close_dialogs "Update Available" || true
}
