# Shared by the build and test scripts: where the build lives and how it is configured.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${OBT_BUILD_DIR:-$root/build}"
jobs="${OBT_JOBS:-$(nproc)}"

configure_and_build() {
    cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build_dir" -j"$jobs" "$@"
}
