#!/usr/bin/env bash
# Sets up the machine, builds everything, installs the plug-in into ~/.vst3 and renders a demo of the
# default kit with the headless host: slot A (C1) held for four bars at 120 BPM.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/common.sh"

"$here/setup.sh"
configure_and_build
echo "Built in $build_dir"

bundle="$(cat "$build_dir/vst3-bundle-path.txt")"
installed="$HOME/.vst3/$(basename "$bundle")"
mkdir -p "$HOME/.vst3"
rm -rf "$installed"
cp -R "$bundle" "$installed"
echo "Installed $installed"

demo="$build_dir/demo/FRW-Orbitone-demo.wav"
mkdir -p "$(dirname "$demo")"
"$build_dir/tools/obt-host" "$installed" "$demo" --bpm 120 --bars 4 --note 36
echo "Demo: $demo"
