#!/usr/bin/env bash
# Fetches the embedded fonts and their licences into a folder (build-fonts/ beside the sources unless one
# is given), as listed in resources/fonts.txt: each package is taken with `npm pack` at its pinned version,
# and each file is checked against its pinned size and SHA-256 before it is put in place. Files already in
# place and correct are kept, so a second run fetches nothing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dest="${1:-${OBT_FONTS_DIR:-$root/build-fonts}}"
manifest="$root/resources/fonts.txt"

ok() { # file bytes sha256
    [[ -f "$1" ]] && [[ "$(stat -c %s "$1")" == "$2" ]] && [[ "$(sha256sum "$1" | cut -d' ' -f1)" == "$3" ]]
}

entries=()
while read -r file package inner bytes sha; do
    [[ -z "$file" || "$file" == \#* ]] && continue
    entries+=("$file $package $inner $bytes $sha")
done <"$manifest"

missing=0
for e in "${entries[@]}"; do
    read -r file _ _ bytes sha <<<"$e"
    ok "$dest/$file" "$bytes" "$sha" || missing=1
done
((missing == 0)) && exit 0

if ! command -v npm >/dev/null; then
    echo "fetch-fonts.sh: npm is needed (scripts/setup.sh installs it)" >&2
    exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$dest"

declare -A unpacked=()
for e in "${entries[@]}"; do
    read -r file package inner bytes sha <<<"$e"
    ok "$dest/$file" "$bytes" "$sha" && continue
    if [[ -z "${unpacked[$package]:-}" ]]; then
        dir="$work/${#unpacked[@]}"
        mkdir -p "$dir"
        tarball="$(cd "$dir" && npm pack --silent "$package" | tail -n 1)"
        tar --no-same-owner --no-same-permissions -xzf "$dir/$tarball" -C "$dir"
        unpacked[$package]="$dir/package"
    fi
    source="${unpacked[$package]}/$inner"
    if ! ok "$source" "$bytes" "$sha"; then
        echo "fetch-fonts.sh: $inner of $package is not the pinned file (size or SHA-256 differs)" >&2
        exit 1
    fi
    cp "$source" "$dest/$file.part"
    mv "$dest/$file.part" "$dest/$file"
done
echo "Fonts in $dest"
