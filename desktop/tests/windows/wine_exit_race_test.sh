#!/usr/bin/env bash
# A test program that stops for a moment between closing its connection to
# Wine's server and ending (strace holds it back on its way into exit_group)
# is killed by the server with SIGKILL. run_suite.sh judges such a death by
# the program's report: all passed is a pass; a run that reported nothing
# (no test ran) stays a failure.
set -uo pipefail
here=$(dirname "$0")
program=${DORV_WINDOWS_TESTS:?}
held_back() { strace -qq -o /dev/null -e trace=exit_group -e inject=exit_group:delay_enter=1500000 "$@"; }
export -f held_back

held_back wine "$program" --gtest_filter=SecretsTest.* >/dev/null 2>&1
[ $? = 137 ] || { echo "FAIL: held back on its way out, the program was not killed: the race is gone" >&2; exit 1; }

output=$(bash "$here/run_suite.sh" held_back wine "$program" --gtest_filter=SecretsTest.* 2>&1)
status=$?
[ "$status" = 0 ] || { echo "FAIL: a killed run whose report says all passed failed ($status): $output" >&2; exit 1; }
grep -q "Wine's server killed" <<<"$output" || { echo "FAIL: the run did not say it was killed: $output" >&2; exit 1; }

bash "$here/run_suite.sh" held_back wine "$program" --gtest_filter=NoSuchSuite.* >/dev/null 2>&1
status=$?
[ "$status" = 137 ] || { echo "FAIL: a killed run with no test in its report passed ($status)" >&2; exit 1; }
echo PASS
