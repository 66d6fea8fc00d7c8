#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test. Needs no display.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/common.sh"

"$here/setup.sh"
"$here/fetch-test-files.sh"
configure_and_build
ctest --test-dir "$build_dir" --output-on-failure -j"$jobs"
