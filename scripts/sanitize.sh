#!/usr/bin/env bash
# Builds everything under a sanitizer, JUCE included, in a build folder of its own, and runs every test:
#
#   scripts/sanitize.sh [address|thread] [more ctest options]       (address by default)
#
# address: AddressSanitizer with UndefinedBehaviorSanitizer and LeakSanitizer, in build-asan/;
# thread:  ThreadSanitizer, in build-tsan/ (OBT_SANITIZE_DIR chooses another folder).
# The first build of a folder is a full JUCE build; run by hand, not by CI. Every report of our code fails
# its test: AddressSanitizer's show in the failed test's output; ThreadSanitizer's go to files under the
# build folder (sanitizer-logs/), and the script ends with a count of them. Its reports of races inside
# JUCE's own code are matched by tests/support/tsan-juce.supp, fail nothing, and are counted apart.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/common.sh"

kind="${1:-address}"
shift || true
case "$kind" in
    address) default_dir="$root/build-asan" ;;
    thread) default_dir="$root/build-tsan" ;;
    *) echo "usage: scripts/sanitize.sh [address|thread] [ctest options]" >&2; exit 2 ;;
esac
dir="${OBT_SANITIZE_DIR:-$default_dir}"

"$here/fetch-test-files.sh"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOBT_SANITIZE="$kind" -DOBT_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j"$jobs"

logs="$dir/sanitizer-logs"
rm -rf "$logs"
if [[ "$kind" == address ]]; then
    # Every report ends its test program, and ctest shows it with the failed test.
    # Leaks inside libsndfile's Ogg Vorbis code are known and suppressed (tests/support/lsan-codecs.supp).
    export ASAN_OPTIONS="detect_leaks=1"
    export LSAN_OPTIONS="suppressions=$root/tests/support/lsan-codecs.supp"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
else
    # Reports go to files, one per test program run, so that the JUCE ones can be counted as well.
    mkdir -p "$logs"
    export TSAN_OPTIONS="log_path=$logs/tsan:suppressions=$root/tests/support/tsan-juce.supp:print_suppressions=1:second_deadlock_stack=1:history_size=4"
fi

status=0
ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 600 "$@" || status=$?

if [[ "$kind" == address ]]; then
    (( status == 0 )) && echo "sanitize.sh address: every test passed, no report" \
                      || echo "sanitize.sh address: failed; the reports are in the failed tests' output above"
    exit "$status"
fi

# Ours: the report files with a warning in them (each also failed its test). JUCE's: the suppressions matched.
shopt -s nullglob
ours=0
juce=0
for f in "$logs"/*; do
    if grep -q '^WARNING: ThreadSanitizer' "$f"; then
        ours=$((ours + $(grep -c '^WARNING: ThreadSanitizer' "$f")))
        echo "report: $f"
        grep -m3 -A3 '^WARNING: ThreadSanitizer' "$f" | sed 's/^/    /'
    fi
    for n in $(sed -n 's/^ThreadSanitizer: Matched \([0-9]*\) suppressions.*/\1/p' "$f"); do
        juce=$((juce + n))
    done
done
echo "sanitize.sh thread: $ours report(s) of our code"
echo "sanitize.sh thread: $juce report(s) inside JUCE's own code (tests/support/tsan-juce.supp), by entry:"
cat "$logs"/* /dev/null | awk '/^ThreadSanitizer: Matched/ { on = 1; next }
                               on && /^[0-9]+ / { n[$2] += $1; next }
                               { on = 0 }
                               END { for (p in n) printf "    %6d %s\n", n[p], p }' | sort -rn
(( ours == 0 )) || status=1
exit "$status"
