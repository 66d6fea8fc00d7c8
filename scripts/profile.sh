#!/usr/bin/env bash
# Counts the instructions of fixed pieces of work under valgrind's callgrind and prints them per second of
# audio (full load, idle) or per run (analysis, state restore, a FLAC or MP3 load), with the instruction
# ratios of our voices and reverb to JUCE's own, of our MP3 load to libsndfile's read of the same file, and
# of hostile FLAC and MP3 files (4 MiB) to a valid 30 s one. Instruction counts, unlike wall-clock times,
# compare across machines.
#
#   scripts/profile.sh [SCENARIO...]     (all of them by default; see bench/profile/ProfileWork.cpp)
#
# Builds profile_work in the usual build folder first. The callgrind files stay in $build_dir/profile.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/common.sh"

if ! command -v valgrind >/dev/null; then
    echo "profile.sh: valgrind is needed (scripts/setup.sh installs it)" >&2
    exit 1
fi

configure_and_build --target profile_work >/dev/null
out_dir="$build_dir/profile"
mkdir -p "$out_dir"

scenarios=("$@")
((${#scenarios[@]} > 0)) || scenarios=(full idle idle64 analysis restore export voices juce-voices reverb juce-reverb
                                    flac flac-false-headers flac-repeated-frames
                                    mp3 mp3-libsndfile mp3-false-headers mp3-repeated-frames mp3-noise-frames
                                    mp3-free-format-lures)

declare -A per_second total
for s in "${scenarios[@]}"; do
    file="$out_dir/callgrind.$s.out"
    seconds=$(valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$file" \
                  "$build_dir/bench/profile_work" "$s" 2>/dev/null | awk '/^seconds/ { print $2 }')
    instructions=$(awk '/^totals:/ { print $2; exit }' "$file")
    if [[ -z "$seconds" || -z "$instructions" ]]; then
        echo "profile.sh: scenario $s failed" >&2
        exit 1
    fi
    total[$s]=$instructions
    per_second[$s]=$(awk -v i="$instructions" -v s="$seconds" 'BEGIN { if (s > 0) printf "%.2f", i / s / 1e6; else print "-" }')
    printf '%-20s %14s instructions   %8.3f s of audio   %10s M instructions per second of audio\n' \
           "$s" "$instructions" "$seconds" "${per_second[$s]}"
done

ratio() {
    if [[ -n "${per_second[$1]:-}" && -n "${per_second[$2]:-}" ]]; then
        awk -v a="${per_second[$1]}" -v b="${per_second[$2]}" -v what="$3" 'BEGIN { printf "%-34s %.2fx\n", what, a / b }'
    fi
}
ratio voices juce-voices "24 voices, ours / juce::Synthesiser:"
ratio reverb juce-reverb "reverb, ours / juce::Reverb:"
ratio mp3 mp3-libsndfile "MP3 load per second, ours / libsndfile's read:"
for kind in flac mp3; do
    for s in "$kind-false-headers" "$kind-repeated-frames" "$kind-noise-frames" "$kind-free-format-lures"; do
        if [[ -n "${total[$s]:-}" && -n "${total[$kind]:-}" ]]; then
            awk -v a="${total[$s]}" -v b="${total[$kind]}" -v what="${s#"$kind"-}, 4 MiB / a valid 30 s ${kind^^}:" \
                'BEGIN { printf "%-44s %.2fx\n", what, a / b }'
        fi
    done
done
