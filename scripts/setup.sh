#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12, as root or through sudo.
# Idempotent: when every package is already there it only checks and says nothing.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config ccache git
    libgtest-dev libgmock-dev libbenchmark-dev
    juce-modules-source juce-modules-source-data
    valgrind
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} > 0)); then
    sudo=""
    [[ $(id -u) -eq 0 ]] || sudo="sudo"
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
