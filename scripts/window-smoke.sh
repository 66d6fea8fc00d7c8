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

# Never display :0: the framework falls back to :0 when DISPLAY is unset, so a headless test running beside
# this one would draw on this server and die with it when it stops. Each try names its display and Xvfb
# writes the number to fd 3 only once it listens there, so parallel runs that pick the same one never
# share it: the loser exits and tries the next. -noreset keeps the atoms below alive when their last
# client leaves.
for n in $(seq 99 163); do
    Xvfb ":$n" -displayfd 3 -screen 0 1280x900x24 -noreset -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 1 200); do
        [[ -s "$work/display" ]] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.05
    done
    [[ -s "$work/display" ]] && break
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
done
[[ -n "$xvfb_pid" ]] || skip "Xvfb could not start: $(tail -n 3 "$work/xvfb.log" | tr '\n' ' ')"
[[ -s "$work/display" ]] || skip "Xvfb gave no display number"
export DISPLAY=":$(head -n 1 "$work/display" | tr -d '[:space:]')"
xprop -root >/dev/null 2>&1 || skip "Xvfb on $DISPLAY does not answer"

# Without a window manager none of these atoms exists, and the framework's window code would ask the
# server about atom 0, which Xlib takes as a fatal error outside a standalone application.
for a in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING WM_CHANGE_STATE WM_STATE \
         _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_WINDOW_TYPE_COMBO _NET_WM_STATE \
         _NET_WM_STATE_HIDDEN _NET_WM_STATE_FULLSCREEN _MOTIF_WM_HINTS _NET_FRAME_EXTENTS \
         _NET_WM_ALLOWED_ACTIONS _NET_WORKAREA _WIN_HINTS KWM_WIN_DECORATION _KDE_NET_WM_WINDOW_TYPE_OVERRIDE; do
    xprop -root -f OBT_ATOM_HOLDER 32a -set OBT_ATOM_HOLDER "$a"
done

"$tool" "$bundle" "$out" "$@"
