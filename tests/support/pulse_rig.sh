#!/usr/bin/env bash
# A private sound server for tests, reached over the PulseAudio protocol: a null sink "speakers"
# as the default output and a remapped source "mic" (fed through the null sink "micsrc") as the
# default input. Either PulseAudio itself, or PipeWire with WirePlumber and PipeWire's own
# PulseAudio server, as Debian desktops run it. Nothing of the machine's own sound setup, session
# bus or services is touched; everything lives in one directory.
#
#   pulse_rig.sh start DIR [options]   start a server in DIR (created, mode 700); prints
#                                       export PULSE_SERVER=... and PULSE_RIG_PID=... lines
#                                       for eval, once it answers with its default devices set
#   pulse_rig.sh stop DIR              end the server started in DIR
#   pulse_rig.sh run [options] -- CMD  start in a fresh directory, run CMD with PULSE_SERVER set,
#                                       stop; exits with CMD's status (usable as a CTest command)
#   pulse_rig.sh play DEVICE HZ SECS   play a sine tone of amplitude 0.5 into a sink
#                                       ("speakers", or "micsrc" to reach the microphone);
#                                       needs PULSE_SERVER; runs in the foreground
#
# Options: --server pulseaudio|pipewire (MIRVO_SOUND_SERVER, else pulseaudio)
#          --sink-rate HZ (48000)  --sink-channels N (2)
#          --mic-rate HZ (48000)   --mic-channels N (1)   --mic-format FORMAT (s16le)
#          --no-mic   no microphone: the default source is then the monitor of "speakers"
# The devices are asked for with these specs; what a server makes of them is for the caller to
# read back (PipeWire reports float32 for every sink and runs a remapped source at its own rate).
# PULSE_RIG_PID is the process serving the PulseAudio protocol: ending it is losing the server.
set -euo pipefail

usage() { sed -n '2,25p' "$0" >&2; exit 2; }

server=${MIRVO_SOUND_SERVER:-pulseaudio}
sink_rate=48000 sink_channels=2 mic_rate=48000 mic_channels=1 mic_format=s16le with_mic=1

parse_options() {
  while [ $# -gt 0 ]; do
    case "$1" in
      --server) server=$2; shift 2 ;;
      --sink-rate) sink_rate=$2; shift 2 ;;
      --sink-channels) sink_channels=$2; shift 2 ;;
      --mic-rate) mic_rate=$2; shift 2 ;;
      --mic-channels) mic_channels=$2; shift 2 ;;
      --mic-format) mic_format=$2; shift 2 ;;
      --no-mic) with_mic=0; shift ;;
      --) shift; command_line=("$@"); break ;;
      *) usage ;;
    esac
  done
  case "$server" in
    pulseaudio | pipewire) ;;
    *) echo "pulse_rig: unknown server $server" >&2; exit 2 ;;
  esac
}

# The devices, as commands both servers understand: lines of a PulseAudio start-up script, or
# arguments for pactl.
device_commands() {
  echo "load-module module-null-sink sink_name=speakers rate=$sink_rate channels=$sink_channels"
  if [ "$with_mic" = 1 ]; then
    echo "load-module module-null-sink sink_name=micsrc rate=$mic_rate channels=$mic_channels format=$mic_format"
    echo "load-module module-remap-source source_name=mic master=micsrc.monitor channels=$mic_channels"
    echo "set-default-source mic"
  else
    echo "set-default-source speakers.monitor"
  fi
  echo "set-default-sink speakers"
}

# A daemon that has exited counts as gone even before init has reaped it.
is_running() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "${state#Z}" = "$state" ]
}

# Starts a daemon in its own session with only the private environment of $dir; its pid is
# added to $dir/daemon.pids (ended in reverse order).
spawn() {
  local log=$1
  shift
  env -i PATH="$PATH" HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/config" \
    XDG_STATE_HOME="$dir/state" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/no-bus" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/no-bus" \
    setsid "$@" </dev/null >"$dir/$log" 2>&1 &
  spawned=$!
  echo "$spawned" >>"$dir/daemon.pids"
}

# Polls a condition for up to 10 s while every daemon lives; false (with their logs on stderr)
# rather than a hung test.
wait_for() {
  local what=$1 tries=0 pid
  shift
  until "$@"; do
    for pid in $(cat "$dir/daemon.pids"); do
      is_running "$pid" || tries=100
    done
    if [ $tries -ge 100 ]; then
      echo "pulse_rig: $server did not come up ($what); its logs:" >&2
      tail -n 40 "$dir"/*.log >&2
      return 1
    fi
    tries=$((tries + 1))
    sleep 0.1
  done
}

answers() { rig_pactl info; }

defaults_reported() {
  local expected_source=mic
  [ "$with_mic" = 1 ] || expected_source=speakers.monitor
  PULSE_SERVER="unix:$dir/native" pactl info 2>/dev/null |
    awk -v source="$expected_source" '$0 == "Default Sink: speakers" { sink = 1 }
      $0 == "Default Source: " source { src = 1 } END { exit !(sink && src) }'
}

start_pulseaudio() {
  {
    echo "load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native"
    device_commands
  } >"$dir/rig.pa"
  spawn daemon.log pulseaudio -n --daemonize=no --exit-idle-time=-1 --system=false --realtime=no \
    --high-priority=no -F "$dir/rig.pa"
  server_pid=$spawned
  wait_for "answering" answers
}

# PipeWire as packaged, less what needs hardware or a bus: WirePlumber without its ALSA, camera,
# Bluetooth and Flatpak-portal parts, the PulseAudio server on the rig's socket. With the bus
# address pointing nowhere, PipeWire's portal module only logs that it has no bus.
start_pipewire() {
  mkdir -p "$dir/config/wireplumber/main.lua.d" "$dir/config/wireplumber/bluetooth.lua.d" \
    "$dir/config/pipewire/pipewire-pulse.conf.d"
  cat >"$dir/config/wireplumber/main.lua.d/80-rig.lua" <<'EOF'
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
default_access.properties["enable-flatpak-portal"] = false
EOF
  echo "bluez_monitor.enabled = false" >"$dir/config/wireplumber/bluetooth.lua.d/80-rig.lua"
  echo "pulse.properties = { server.address = [ \"unix:$dir/native\" ] }" \
    >"$dir/config/pipewire/pipewire-pulse.conf.d/rig.conf"

  spawn pipewire.log pipewire
  wait_for "PipeWire's socket" test -S "$dir/runtime/pipewire-0" || return 1
  spawn wireplumber.log wireplumber
  spawn pipewire-pulse.log pipewire-pulse
  server_pid=$spawned
  wait_for "answering" answers || return 1
  # The defaults can be set once WirePlumber has made its metadata; until then pactl is refused.
  local line
  while read -r line; do
    # shellcheck disable=SC2086 # a command line of words
    wait_for "pactl $line" rig_pactl $line || return 1
  done < <(device_commands)
}

rig_pactl() { PULSE_SERVER="unix:$dir/native" pactl "$@" >/dev/null 2>&1; }

start_server() {
  dir=$1
  mkdir -p "$dir"/{home,runtime,config,state,data,cache}
  chmod 700 "$dir" "$dir/runtime"
  dir=$(cd "$dir" && pwd)
  : >"$dir/daemon.pids"
  if ! "start_$server" || ! wait_for "default devices" defaults_reported; then
    stop_server "$dir"
    return 1
  fi
  echo "export PULSE_SERVER=unix:$dir/native"
  echo "export PULSE_RIG_PID=$server_pid"
}

stop_server() {
  local dir=$1 pid
  [ -f "$dir/daemon.pids" ] || return 0
  for pid in $(tac "$dir/daemon.pids"); do
    kill -TERM "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do
      is_running "$pid" || continue 2
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  done
  rm -f "$dir/daemon.pids"
  # A daemon killed outright leaves its pid file; one that nobody reaps keeps its pid alive, and
  # a server started again in the same directory would take itself for already running.
  rm -f "$dir/runtime/pulse/pid"
}

[ $# -ge 1 ] || usage
action=$1
shift
case "$action" in
  start)
    [ $# -ge 1 ] || usage
    target=$1
    shift
    parse_options "$@"
    start_server "$target"
    ;;
  stop)
    [ $# -eq 1 ] || usage
    stop_server "$1"
    ;;
  run)
    command_line=()
    parse_options "$@"
    [ ${#command_line[@]} -gt 0 ] || usage
    workdir=$(mktemp -d "${TMPDIR:-/tmp}/mirvo-pulse.XXXXXX")
    trap 'stop_server "$workdir"; rm -rf "$workdir"' EXIT
    exports=$(start_server "$workdir") || exit 1
    eval "$exports"
    status=0
    "${command_line[@]}" || status=$?
    exit $status
    ;;
  play)
    [ $# -eq 3 ] || usage
    : "${PULSE_SERVER:?play needs PULSE_SERVER}"
    # At the sink's own rate and channels: a stream of another rate can make an idle sink
    # switch its rate, which would change what a test expects after it has asked.
    read -r rate channels < <(pactl list short sinks | awk -v sink="$1" '$2 == sink { print $6 + 0, $5 + 0 }')
    [ -n "${rate:-}" ] || { echo "pulse_rig: no sink $1" >&2; exit 1; }
    # The player replaces this shell, so that ending its pid ends the tone (sox then stops on
    # the closed pipe).
    exec pacat --playback -d "$1" --format=s16le --rate="$rate" --channels="$channels" \
      < <(sox -q -n -t raw -r "$rate" -c "$channels" -b 16 -e signed-integer - synth "$3" sine "$2" vol 0.5)
    ;;
  *) usage ;;
esac
