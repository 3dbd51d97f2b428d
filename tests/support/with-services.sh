#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command against a private X server (Xvfb) and a private sound server with a
# null sink named "tavik_null" (48 kHz stereo, the default sink), all local to this
# machine, and stops them afterwards. The command sees DISPLAY, PULSE_SERVER and an
# isolated HOME and XDG directories, and TAVIK_SOUND_SERVER_PIDS, the process ids of the
# sound server's processes.
#
#   with-services.sh [--server pulseaudio|pipewire] COMMAND...
#
# pulseaudio (the default): a PulseAudio daemon. pipewire: PipeWire, WirePlumber and
# pipewire-pulse on a private D-Bus session bus (scripts/setup --bench installs them).
set -euo pipefail

server=pulseaudio
if [ "${1:-}" = --server ]; then
    server=$2
    shift 2
fi
case "$server" in
    pulseaudio | pipewire) ;;
    *) echo "with-services.sh: unknown sound server $server" >&2; exit 2 ;;
esac

work=$(mktemp -d /tmp/tavik-services.XXXXXX)
xvfb_pid=""
server_pids=()
cleanup() {
    local i
    # Stopped in the reverse order of their start.
    for ((i = ${#server_pids[@]} - 1; i >= 0; i--)); do
        kill "${server_pids[i]}" 2>/dev/null && wait "${server_pids[i]}" 2>/dev/null
    done
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

export HOME="$work/home"
export XDG_RUNTIME_DIR="$work/runtime"
export XDG_CONFIG_HOME="$work/config"
export XDG_STATE_HOME="$work/state"
export XDG_DATA_HOME="$work/data"
export XDG_DATA_DIRS="$work/data-dirs"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_DATA_HOME"
chmod 700 "$XDG_RUNTIME_DIR"

# Xvfb picks a free display number and writes it to the given descriptor.
exec {display_fd}<> <(:)
# TAVIK_XVFB_SCREEN: the screen size, for pictures larger than the default one.
Xvfb -displayfd "$display_fd" -screen 0 "${TAVIK_XVFB_SCREEN:-1280x800x24}" -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 10 display_number <&"$display_fd" || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display_number"

export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
wait_for() { # what command...: retries the command for up to ten seconds
    local what=$1 _
    shift
    for _ in $(seq 1 100); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "$what did not start" >&2
    tail -n 20 "$work"/*.log >&2
    exit 1
}

if [ "$server" = pulseaudio ]; then
    pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no \
        --load="module-null-sink sink_name=tavik_null rate=48000" \
        --load="module-native-protocol-unix" \
        --log-target=file:"$work/pulse.log" &
    server_pids+=($!)
    TAVIK_SOUND_SERVER_PIDS="${server_pids[*]}"
    wait_for PulseAudio pactl info
else
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
    dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" \
        >"$work/dbus.log" 2>&1 &
    server_pids+=($!)
    wait_for "The D-Bus session bus" test -S "$XDG_RUNTIME_DIR/bus"
    pipewire >"$work/pipewire.log" 2>&1 &
    server_pids+=($!)
    wait_for PipeWire test -S "$XDG_RUNTIME_DIR/pipewire-0"
    wireplumber >"$work/wireplumber.log" 2>&1 &
    server_pids+=($!)
    pipewire-pulse >"$work/pipewire-pulse.log" 2>&1 &
    server_pids+=($!)
    wait_for pipewire-pulse pactl info
    # The sound server's processes: all but the bus.
    TAVIK_SOUND_SERVER_PIDS="${server_pids[*]:1}"
    # pipewire-pulse may answer before it can load modules or set the default sink (that
    # needs WirePlumber): both answer "Not supported" then, and are retried.
    wait_for "The null sink module" pactl load-module module-null-sink sink_name=tavik_null rate=48000
    wait_for "The null sink" sh -c 'pactl set-default-sink tavik_null &&
        pactl get-default-sink | grep -qx tavik_null'
fi

export TAVIK_SOUND_SERVER_PIDS
unset QT_QPA_PLATFORM
# Web requests of the programs under test (the update check) go to a loopback port where
# nothing listens, never off this machine; a test that serves them names its own proxy.
export http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9
unset no_proxy NO_PROXY all_proxy ALL_PROXY
"$@"
