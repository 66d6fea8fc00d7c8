#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12, as root or through sudo.
# Idempotent: when every package is already there it only checks and says nothing. Then fetches the
# embedded fonts (scripts/fetch-fonts.sh), which the build needs and which are not kept in the repository.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config ccache git
    libgtest-dev libgmock-dev libbenchmark-dev
    juce-modules-source juce-modules-source-data
    libsndfile1-dev                               # users' sound files: WAV, AIFF, Ogg, Opus, MP3, CAF
    libflac-dev                                   # and FLAC
    xvfb xauth x11-utils libx11-dev libxtst-dev   # the window's smoke test: a virtual screen, its atoms,
                                                  # its grab, and a real click on it
    valgrind                                      # scripts/profile.sh counts instructions
)

# npm fetches the fonts; a machine that has it from elsewhere keeps its own.
command -v npm >/dev/null || packages+=(npm)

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

"$(dirname "${BASH_SOURCE[0]}")/fetch-fonts.sh"
