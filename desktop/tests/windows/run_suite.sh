#!/usr/bin/env bash
# Runs one suite of the Windows test program under Wine and passes its exit
# code on, with one exception, which is Wine's and not the program's.
#
# Wine's server counts a process as ended once it closes its connection to
# the server on its way out, and sends SIGKILL to the Unix process if it is
# still there about half a second later. A test program that a busy machine
# leaves waiting that long between the two dies by SIGKILL after its last
# test has run (`wine_exit_race_test.sh` makes that wait happen). Such a
# death is judged by the report the program wrote before it; a SIGKILL with
# no complete report, or with a failure in it, fails as before.
#   run_suite.sh WINE PROGRAM [gtest options...]
set -uo pipefail
# shellcheck source=desktop/tests/windows/windows_run.sh
source "$(dirname "$0")/windows_run.sh"
report=$(mktemp /tmp/dorv-gtest-XXXXXX.xml)
trap 'rm -f "$report"' EXIT
"$@" --gtest_output="xml:$(windows_path "$report")"
status=$?
[ "$status" = 137 ] || exit "$status"

# The report's first element: <testsuites tests="N" failures="N" ... errors="N" ...>
summary=$(grep -m1 -o '<testsuites [^>]*>' "$report" 2>/dev/null)
attribute() { sed -n "s/.* $1=\"\([0-9]*\)\".*/\1/p" <<<"$summary"; }
if [ "$(attribute tests)" -gt 0 ] 2>/dev/null && [ "$(attribute failures)" = 0 ] && [ "$(attribute errors)" = 0 ]; then
  echo "run_suite: every test passed and was reported; then Wine's server killed the program on its way out"
  exit 0
fi
echo "run_suite: killed by SIGKILL without a report of every test passed" >&2
exit "$status"
