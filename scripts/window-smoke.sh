#!/usr/bin/env bash
# Opens the plug-in's real window under a virtual X server (Xvfb), through the built bundle, and grabs it
# into a PNG file:
#
#   scripts/window-smoke.sh OBT_WINDOW BUNDLE OUT.png [obt-window options]
#
# Exits 77 (ctest: skipped) only when no virtual X server can be started here; every other failure fails.
set -euo pipefail

if (($# < 3)); then
    echo "usage: $0 OBT_WINDOW BUNDLE OUT.png [options]" >&2
    exit 2
fi
tool=$1 bundle=$2 out=$3
shift 3

skip() {
    echo "Skipped: $*"
    exit 77
}

command -v Xvfb >/dev/null || skip "Xvfb is not installed (scripts/setup.sh installs it)"
command -v xprop >/dev/null || { echo "xprop is missing (x11-utils; scripts/setup.sh installs it)" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    if [[ -n "$xvfb_pid" ]]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# A display number well above 0: a program that finds no DISPLAY tries ":0.0", so headless tests running
# beside this one would otherwise reach this server and crash when it goes away. Xvfb refuses a number in
# use (it takes the lock file atomically), so parallel runs simply try another one. -noreset keeps the
# atoms below alive when their last client leaves.
started=""
for attempt in $(seq 1 20); do
    n=$((100 + (RANDOM % 800)))
    [[ -e "/tmp/.X$n-lock" || -e "/tmp/.X11-unix/X$n" ]] && continue
    Xvfb ":$n" -screen 0 1280x900x24 -noreset -nolisten tcp 2>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 1 200); do
        if ! kill -0 "$xvfb_pid" 2>/dev/null; then
            wait "$xvfb_pid" 2>/dev/null || true
            xvfb_pid=""
            break
        fi
        if xprop -display ":$n" -root >/dev/null 2>&1; then
            started=":$n"
            break
        fi
        sleep 0.05
    done
    [[ -n "$started" ]] && break
    if [[ -n "$xvfb_pid" ]]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=""
    fi
done
[[ -n "$started" ]] || skip "Xvfb could not start: $(tail -n 3 "$work/xvfb.log" | tr '\n' ' ')"
export DISPLAY="$started"

# Without a window manager none of these atoms exists, and the framework's window code would ask the
# server about atom 0, which Xlib takes as a fatal error outside a standalone application.
for a in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING WM_CHANGE_STATE WM_STATE \
         _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_WINDOW_TYPE_COMBO _NET_WM_STATE \
         _NET_WM_STATE_HIDDEN _NET_WM_STATE_FULLSCREEN _MOTIF_WM_HINTS _NET_FRAME_EXTENTS \
         _NET_WM_ALLOWED_ACTIONS _NET_WORKAREA _WIN_HINTS KWM_WIN_DECORATION _KDE_NET_WM_WINDOW_TYPE_OVERRIDE; do
    xprop -root -f OBT_ATOM_HOLDER 32a -set OBT_ATOM_HOLDER "$a"
done

"$tool" "$bundle" "$out" "$@"
