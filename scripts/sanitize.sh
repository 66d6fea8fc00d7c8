#!/usr/bin/env bash
# Builds everything under a sanitizer, JUCE included, in a build folder of its own, and runs every test:
#
#   scripts/sanitize.sh [address|thread] [more ctest options]       (address by default)
#
# address: AddressSanitizer with UndefinedBehaviorSanitizer and LeakSanitizer, in build-asan/;
# thread:  ThreadSanitizer, in build-tsan/ (OBT_SANITIZE_DIR chooses another folder).
# The first build of a folder is a full JUCE build; run by hand, not by CI. Every report of our code fails
# its test. The sanitizers write their reports under the build folder (sanitizer-logs/), and the script
# ends with a count of them. ThreadSanitizer's reports of races inside JUCE's own code are matched by
# tests/support/tsan-juce.supp, do not fail a test, and are counted apart.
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

cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOBT_SANITIZE="$kind" -DOBT_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j"$jobs"

logs="$dir/sanitizer-logs"
rm -rf "$logs"
mkdir -p "$logs"
if [[ "$kind" == address ]]; then
    export ASAN_OPTIONS="log_path=$logs/asan:detect_leaks=1"
    export UBSAN_OPTIONS="log_path=$logs/ubsan:print_stacktrace=1:halt_on_error=1"
    export LSAN_OPTIONS="suppressions=$root/tests/support/lsan-system.supp:print_suppressions=0"
else
    export TSAN_OPTIONS="log_path=$logs/tsan:suppressions=$root/tests/support/tsan-juce.supp:print_suppressions=1:second_deadlock_stack=1:history_size=4"
fi

status=0
ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 600 "$@" || status=$?

# Our reports: every report file's first line that says what was found. JUCE's: the suppressions matched.
shopt -s nullglob
reports=("$logs"/*)
ours=0
juce=0
for f in "${reports[@]}"; do
    found=$(grep -cE '^(WARNING: ThreadSanitizer|==[0-9]+==ERROR|.*runtime error:|SUMMARY: (Address|Leak|UndefinedBehavior)Sanitizer)' "$f" || true)
    if (( found > 0 )); then
        ours=$((ours + 1))
        echo "report: $f"
        grep -m3 -E '^(WARNING: ThreadSanitizer|==[0-9]+==ERROR|SUMMARY)|runtime error:' "$f" | sed 's/^/    /'
    fi
    matched=$(sed -n 's/^ThreadSanitizer: Matched \([0-9]*\) suppressions.*/\1/p' "$f")
    juce=$((juce + ${matched:-0}))
done
echo "sanitize.sh $kind: $ours test process(es) with reports of our code"
if [[ "$kind" == thread ]]; then
    echo "sanitize.sh thread: $juce race report(s) inside JUCE's own code (tests/support/tsan-juce.supp), by pattern:"
    cat "${reports[@]}" /dev/null | awk '/^ThreadSanitizer: Matched/ { on = 1; next } on && /^[0-9]+ / { n[$2] += $1; next } { on = 0 } END { for (p in n) printf "    %6d %s\n", n[p], p }' | sort -rn
fi
(( ours == 0 )) || status=1
exit "$status"
