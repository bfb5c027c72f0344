#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the editor's tests on a virtual display of their own. The window-manager atoms are made
# first (xprop), since windows on a bare display have died asking for them; the software
# renderer keeps to two threads. VELMO_XVFB_ARGS passes more options to the display
# ("-extension GLX" takes OpenGL away).
set -euo pipefail
tests=$1
shift
for tool in Xvfb xprop; do
    command -v "$tool" > /dev/null || { echo "missing $tool (scripts/setup.sh installs it)"; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2> /dev/null || true
    wait 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

display=":$(( 500 + RANDOM % 400 ))"
read -r -a xvfb_args <<< "${VELMO_XVFB_ARGS:-}"
Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp -noreset "${xvfb_args[@]}" > "$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do xprop -display "$display" -root > /dev/null 2>&1 && break; sleep 0.05; done
# Every atom the framework asks for without creating it, so that none comes back as None.
atoms=(
    WM_PROTOCOLS WM_DELETE_WINDOW WM_CHANGE_STATE WM_STATE WM_TAKE_FOCUS CLIPBOARD TARGETS KWM_WIN_DECORATION
    _KDE_NET_WM_WINDOW_TYPE_OVERRIDE _MOTIF_WM_HINTS _WIN_HINTS _XEMBED _XEMBED_INFO _NET_ACTIVE_WINDOW
    _NET_FRAME_EXTENTS _NET_WM_ALLOWED_ACTIONS _NET_WM_ICON _NET_WM_PID _NET_WM_PING _NET_WM_STATE
    _NET_WM_STATE_FULLSCREEN _NET_WM_STATE_HIDDEN _NET_WM_STATE_MAXIMIZED_HORZ _NET_WM_STATE_MAXIMIZED_VERT
    _NET_WM_USER_TIME _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_COMBO _NET_WM_WINDOW_TYPE_NORMAL _NET_WORKAREA
    XdndAware XdndEnter XdndLeave XdndPosition XdndStatus XdndDrop XdndFinished XdndSelection XdndTypeList
    XdndActionList XdndActionDescription XdndActionCopy XdndActionPrivate XdndActionMove XdndActionLink
    XdndActionAsk JXSelectionWindowProperty
)
for atom in "${atoms[@]}"; do
    xprop -display "$display" -root -f VELMO_TEST_ATOM 32a -set VELMO_TEST_ATOM "$atom"
done

export DISPLAY=$display HOME=$work LP_NUM_THREADS=2
"$tests" "$@"
