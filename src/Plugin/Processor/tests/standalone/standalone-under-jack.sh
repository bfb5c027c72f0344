#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The standalone instrument on a virtual display with a clocked dummy JACK server: its JACK client
# has two outputs and it is still running five seconds later.
set -euo pipefail
app=$1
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

display=":$(( 90 + RANDOM % 400 ))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
pids+=($!)
export JACK_DEFAULT_SERVER="velmo-test-$$"
jackd --no-realtime -d dummy -r 48000 -p 256 > "$work/jackd.log" 2>&1 &
pids+=($!)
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
sleep 5
kill -0 "$app_pid" 2> /dev/null || { echo "the standalone stopped"; cat "$work/app.log"; exit 1; }
echo "still running after five seconds"
