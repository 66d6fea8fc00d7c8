#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12, as root or through sudo.
# Idempotent: when every package is already there it only checks and says nothing. Then fetches the
# embedded fonts (scripts/fetch-fonts.sh), which the build needs and which are not kept in the repository.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config ccache git
    libgtest-dev libgmock-dev libbenchmark-dev
    juce-modules-source juce-modules-source-data
    libsndfile1-dev                               # users' sound files: WAV, AIFF, Ogg, Opus, CAF
    libflac-dev libmpg123-dev                     # and FLAC and MP3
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

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"

# A machine that has just started runs its daily package update in its first minutes, and while it does,
# apt-get finds the package manager's lock taken and gives up at once (its DPkg::Lock::Timeout covers the
# install's lock, silently, but not the update's). So every apt-get here is tried again while another
# package manager holds a lock, saying so, for at most this long in all.
lock_wait=600
lock_deadline=$((SECONDS + lock_wait))
apt_get() {
    local errors said=""
    errors=$(mktemp)
    while ! $sudo env LC_ALL=C apt-get -o DPkg::Lock::Timeout=0 "$@" 2>"$errors"; do
        if ! grep -q "Could not get lock" "$errors"; then
            cat "$errors" >&2
            rm -f "$errors"
            return 1
        fi
        if ((SECONDS >= lock_deadline)); then
            cat "$errors" >&2
            rm -f "$errors"
            echo "setup.sh: another package manager (the system's automatic update, say) has held the package" \
                 "lock for over $((lock_wait / 60)) minutes; run this again once it has finished." >&2
            return 1
        fi
        if [[ -z "$said" ]]; then
            echo "Waiting for another package manager to finish (it holds the package lock; at most" \
                 "$((lock_wait / 60)) minutes) ..." >&2
            said=1
        fi
        sleep 5
    done
    cat "$errors" >&2
    rm -f "$errors"
}

if ((${#missing[@]} > 0)); then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt_get update -qq
    apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

"$(dirname "${BASH_SOURCE[0]}")/fetch-fonts.sh"
