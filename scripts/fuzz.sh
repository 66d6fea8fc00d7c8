#!/usr/bin/env bash
# Fuzzes the state restore with libFuzzer. Configures a build folder of its own with clang, the fuzzer's
# coverage and the address sanitizer on everything (JUCE too, so that its XML parser and zlib are
# explored and checked as well), writes real saved states as the seed corpus and runs the target.
#
#   scripts/fuzz.sh [SECONDS] [more libFuzzer options]      (60 seconds by default)
#
# OBT_FUZZ_SANITIZERS chooses other sanitizers ("address,undefined", say), best with a build folder of
# their own (OBT_FUZZ_DIR).
#
# The corpus stays in the build folder and grows from run to run; crashing inputs land there too
# (crash-*, timeout-*, oom-*), and `build-fuzz/tests/state_fuzz FILE` replays one.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/common.sh"

seconds="${1:-60}"
shift || true
fuzz_dir="${OBT_FUZZ_DIR:-$root/build-fuzz}"

if ! command -v clang++ >/dev/null; then
    echo "fuzz.sh: clang++ is needed (Debian: apt-get install clang libclang-rt-14-dev)" >&2
    exit 1
fi

sanitizers="${OBT_FUZZ_SANITIZERS:-address}"
flags="-fsanitize=fuzzer-no-link,$sanitizers -fno-sanitize-recover=all -fno-omit-frame-pointer -g"
cmake -S "$root" -B "$fuzz_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
      -DOBT_LIBFUZZER=ON -DOBT_BUILD_BENCH=OFF >/dev/null
cmake --build "$fuzz_dir" -j"$jobs" --target state_fuzz state_fuzz_driver

corpus="$fuzz_dir/state-corpus"
mkdir -p "$corpus"
"$fuzz_dir/tests/state_fuzz_driver" --write-seeds "$corpus"

# A restore of 30 seconds of sound takes well under a second even instrumented; anything near the
# timeout is a hang.
"$fuzz_dir/tests/state_fuzz" "$corpus" \
    -dict="$root/tests/fuzz/State.dict" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$fuzz_dir/" -print_final_stats=1 "$@"
