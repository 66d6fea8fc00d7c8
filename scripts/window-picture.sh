#!/usr/bin/env bash
# Regenerates docs/window.png, the picture of the window that the README shows: builds the bundle and
# obt-window, opens the real window under Xvfb through the bundle and grabs it at half size.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/common.sh"

"$here/setup.sh"
configure_and_build --target Orbitone_VST3 obt-window
bundle="$(cat "$build_dir/vst3-bundle-path.txt")"
"$here/window-smoke.sh" "$build_dir/tools/obt-window" "$bundle" "$root/docs/window.png" --scale 0.5
