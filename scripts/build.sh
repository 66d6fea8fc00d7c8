#!/usr/bin/env bash
# Sets up the machine and builds everything.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/common.sh"

"$here/setup.sh"
configure_and_build
echo "Built in $build_dir"
