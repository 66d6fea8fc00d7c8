#!/usr/bin/env bash
# Fetches the sound files other programs wrote that the tests load, as tests/support/sound-files.txt pins
# them, into a folder (build-testfiles/ beside the sources unless one is given).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exec "$root/scripts/fetch-npm-files.sh" "$root/tests/support/sound-files.txt" "${1:-${OBT_TEST_FILES_DIR:-$root/build-testfiles}}"
