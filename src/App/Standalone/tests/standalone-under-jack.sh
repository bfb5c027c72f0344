#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The standalone instrument on a virtual display, first with a clocked dummy JACK server: its JACK
# client has two outputs, it names the device on the error stream and it is still running five
# seconds later. Then without a server: it says that no device plays. Between and after, the
# window's tests (the second argument) in each case, on a display of their own, which read the
# window's notice line, check the settings dialog's and menu's colours and write screenshots, and
# once more with the server, where they start the standalone on a stored scale.
set -euo pipefail
app=$1
window_tests=$2
under_xvfb="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../../UI/tests" && pwd)/run-under-xvfb.sh"
for tool in Xvfb jackd jack_lsp; do
    command -v "$tool" > /dev/null || { echo "missing $tool (scripts/setup.sh installs it)"; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
    wait 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Waits up to ten seconds for the text in the file.
wait_for_text() {
    local text=$1 file=$2
    for _ in $(seq 100); do
        grep -qF -- "$text" "$file" && return 0
        sleep 0.1
    done
    return 1
}

display=":$(( 90 + RANDOM % 400 ))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
pids+=($!)
export JACK_DEFAULT_SERVER="velmo-test-$$"
jackd --no-realtime -d dummy -r 48000 -p 256 > "$work/jackd.log" 2>&1 &
jack_pid=$!
pids+=($jack_pid)
for _ in $(seq 50); do jack_lsp > /dev/null 2>&1 && break; sleep 0.1; done

export DISPLAY=$display HOME=$work VELMO_DATA_ROOT=$work/data
"$app" > "$work/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)

ports=""
for _ in $(seq 100); do
    ports=$(jack_lsp 2> /dev/null | grep "^Velmo Drum Ruvavirore:" || true)
    [[ -n "$ports" ]] && break
    sleep 0.1
done
outputs=$(jack_lsp -p 2> /dev/null | grep -A1 "^Velmo Drum Ruvavirore:" | grep -c "output" || true)
echo "ports: ${ports//$'\n'/, }"
[[ $(grep -c . <<< "$ports") -eq 2 ]] || { echo "expected two ports"; cat "$work/app.log"; exit 1; }
[[ "$outputs" -eq 2 ]] || { echo "expected two outputs, got $outputs"; exit 1; }
wait_for_text 'Audio output: "system" (JACK), 48000 Hz, blocks of 256 samples' "$work/app.log" ||
    { echo "the device was not named"; cat "$work/app.log"; exit 1; }
grep -F 'Audio output:' "$work/app.log"
sleep 5
kill -0 "$app_pid" 2> /dev/null || { echo "the standalone stopped"; cat "$work/app.log"; exit 1; }
echo "still running after five seconds"
kill "$app_pid"
wait "$app_pid" 2> /dev/null || true

VELMO_STANDALONE_CASE=device bash "$under_xvfb" "$window_tests"
# A scale stored before the start: the window's tests start the application themselves and look
# for its canvas on the display.
VELMO_STANDALONE_CASE=scaled VELMO_STANDALONE_APP="$app" bash "$under_xvfb" "$window_tests"

# No server: the same programs find no device.
kill "$jack_pid"
wait "$jack_pid" 2> /dev/null || true
export JACK_DEFAULT_SERVER="velmo-none-$$"
"$app" > "$work/app-none.log" 2>&1 &
app_pid=$!
pids+=($app_pid)
wait_for_text 'No audio output device is playing' "$work/app-none.log" ||
    { echo "the standalone did not say that no device plays"; cat "$work/app-none.log"; exit 1; }
grep -F 'No audio output device' "$work/app-none.log"
kill "$app_pid"
wait "$app_pid" 2> /dev/null || true

VELMO_STANDALONE_CASE=none bash "$under_xvfb" "$window_tests"
