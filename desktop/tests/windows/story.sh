# shellcheck shell=bash
# What every story of the Windows program under Wine sources first: the X
# session's and the windows' helpers, and windows_run.sh. Run with
# DORV_WINDOWS_BIN set; `repo` is the checkout, `bin` the build's program
# folder.
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
bin=${DORV_WINDOWS_BIN:?}
# shellcheck source=scripts/xsession.sh
source "$repo/scripts/xsession.sh"
# shellcheck source=scripts/window.sh
source "$repo/scripts/window.sh"
WINDOWS_BIN=$bin
# shellcheck source=desktop/tests/windows/windows_run.sh
source "$repo/desktop/tests/windows/windows_run.sh"
