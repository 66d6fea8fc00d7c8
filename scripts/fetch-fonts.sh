#!/usr/bin/env bash
# Fetches the embedded fonts and their licences, as resources/fonts.txt pins them, into a folder
# (build-fonts/ beside the sources unless one is given). No font file is kept in the repository.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exec "$root/scripts/fetch-npm-files.sh" "$root/resources/fonts.txt" "${1:-${OBT_FONTS_DIR:-$root/build-fonts}}"
