#!/usr/bin/env bash
# Fuzzes the state restore or the sound-file load with libFuzzer. Configures a build folder of its own
# with clang, the fuzzer's coverage and the address sanitizer on everything (JUCE too, so that its XML
# parser and zlib are explored and checked as well; libsndfile and its codecs are the system's, checked
# only where they call the sanitizer's heap and memory functions), writes the seed corpus and runs a target.
#
#   scripts/fuzz.sh [state|load|load:KIND] [SECONDS] [more libFuzzer options]     (state, 60 s by default)
#   scripts/fuzz.sh [SECONDS] [...]                                                (the state)
#
# KIND is wav, aiff, flac, ogg, opus, mp3 or caf: the load fuzzed from the seeds of that kind only, with a
# corpus of its own, so that several kinds can run side by side; plain "load" starts from all of them.
# Needs clang and its runtime (Debian: apt-get install clang libclang-rt-14-dev).
#
# OBT_FUZZ_SANITIZERS chooses other sanitizers ("address,undefined", say), best with a build folder of
# their own (OBT_FUZZ_DIR).
#
# The corpora stay in the build folder and grow from run to run; crashing inputs land there too
# (TARGET-crash-*, -timeout-*, -oom-*), and `build-fuzz/tests/state_fuzz FILE` replays one.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/common.sh"

target=state
kind=""
case "${1:-}" in
    state) shift ;;
    load) target=load; shift ;;
    load:*) target=load; kind="${1#load:}"; shift ;;
    ""|[0-9]*) ;;
    *) echo "usage: scripts/fuzz.sh [state|load|load:KIND] [SECONDS] [libFuzzer options]" >&2; exit 2 ;;
esac
seconds="${1:-60}"
shift || true
fuzz_dir="${OBT_FUZZ_DIR:-$root/build-fuzz}"

if ! command -v clang++ >/dev/null; then
    echo "fuzz.sh: clang++ is needed (Debian: apt-get install clang libclang-rt-14-dev)" >&2
    exit 1
fi

sanitizers="${OBT_FUZZ_SANITIZERS:-address}"
flags="-fsanitize=fuzzer-no-link,$sanitizers -fno-sanitize-recover=all -fno-omit-frame-pointer -g"
mkdir -p "$fuzz_dir"
# Runs side by side share the build folder; one builds while the others wait.
(
    flock 9
    cmake -S "$root" -B "$fuzz_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
          -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
          -DOBT_LIBFUZZER=ON -DOBT_BUILD_BENCH=OFF >/dev/null
    cmake --build "$fuzz_dir" -j"$jobs" --target "${target}_fuzz" "${target}_fuzz_driver"
) 9>"$fuzz_dir/.build-lock"

name="$target${kind:+-$kind}"
corpus="$fuzz_dir/$name-corpus"
mkdir -p "$corpus"
"$fuzz_dir/tests/${target}_fuzz_driver" --write-seeds "$corpus" $kind

if [[ "$target" == state ]]; then
    # A restore of 30 seconds of sound takes well under a second even instrumented; anything near the
    # timeout is a hang.
    options=(-dict="$root/tests/fuzz/State.dict" -timeout=10 -rss_limit_mb=2048 -max_len=65536)
else
    # A damaged file is answered within a few seconds, in the 30-second buffer and what libsndfile holds.
    # The decoders' complaints about damaged files would flood the output: the target's own stderr is
    # closed, and the sanitizer's reports go to files beside the corpus ($name-asan.*).
    "$fuzz_dir/tests/load_fuzz_driver" --write-dict "$fuzz_dir/load.dict"
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}log_path=$fuzz_dir/$name-asan"
    export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$root/tests/support/lsan-codecs.supp:print_suppressions=0"
    options=(-dict="$fuzz_dir/load.dict" -timeout=5 -rss_limit_mb=512 -max_len=65536 -close_fd_mask=2)
fi

"$fuzz_dir/tests/${target}_fuzz" "$corpus" "${options[@]}" \
    -max_total_time="$seconds" -artifact_prefix="$fuzz_dir/$name-" -print_final_stats=1 "$@"
