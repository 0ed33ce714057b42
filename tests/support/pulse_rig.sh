#!/usr/bin/env bash
# A private PulseAudio daemon for tests: a null sink "speakers" as the default output and a
# remapped source "mic" (fed through the null sink "micsrc") as the default input. Nothing of
# the machine's own sound setup is touched; everything lives in one directory.
#
#   pulse_rig.sh start DIR [options]   start a daemon in DIR (created, mode 700); prints
#                                       export PULSE_SERVER=... and PULSE_RIG_PID=... lines
#                                       for eval, once the daemon answers
#   pulse_rig.sh stop DIR              end the daemon started in DIR
#   pulse_rig.sh run [options] -- CMD  start in a fresh directory, run CMD with PULSE_SERVER set,
#                                       stop; exits with CMD's status (usable as a CTest command)
#   pulse_rig.sh play DEVICE HZ SECS   play a sine tone of amplitude 0.5 into a sink
#                                       ("speakers", or "micsrc" to reach the microphone);
#                                       needs PULSE_SERVER; runs in the foreground
#
# Options: --sink-rate HZ (48000)  --sink-channels N (2)
#          --mic-rate HZ (48000)   --mic-channels N (1)   --mic-format FORMAT (s16le)
#          --no-mic   no microphone: the default source is then the monitor of "speakers"
set -euo pipefail

usage() { sed -n '2,20p' "$0" >&2; exit 2; }

sink_rate=48000 sink_channels=2 mic_rate=48000 mic_channels=1 mic_format=s16le with_mic=1

parse_options() {
  while [ $# -gt 0 ]; do
    case "$1" in
      --sink-rate) sink_rate=$2; shift 2 ;;
      --sink-channels) sink_channels=$2; shift 2 ;;
      --mic-rate) mic_rate=$2; shift 2 ;;
      --mic-channels) mic_channels=$2; shift 2 ;;
      --mic-format) mic_format=$2; shift 2 ;;
      --no-mic) with_mic=0; shift ;;
      --) shift; command_line=("$@"); return ;;
      *) usage ;;
    esac
  done
}

start_daemon() {
  local dir=$1
  mkdir -p "$dir/home" "$dir/runtime"
  chmod 700 "$dir" "$dir/runtime"
  dir=$(cd "$dir" && pwd)
  {
    echo "load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native"
    echo "load-module module-null-sink sink_name=speakers rate=$sink_rate channels=$sink_channels"
    if [ "$with_mic" = 1 ]; then
      echo "load-module module-null-sink sink_name=micsrc rate=$mic_rate channels=$mic_channels format=$mic_format"
      echo "load-module module-remap-source source_name=mic master=micsrc.monitor"
      echo "set-default-source mic"
    else
      echo "set-default-source speakers.monitor"
    fi
    echo "set-default-sink speakers"
  } >"$dir/rig.pa"

  HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" setsid pulseaudio -n --daemonize=no \
    --exit-idle-time=-1 --system=false --realtime=no --high-priority=no -F "$dir/rig.pa" \
    </dev/null >"$dir/pulseaudio.log" 2>&1 &
  local pid=$!
  echo "$pid" >"$dir/daemon.pid"

  # Ready once the server answers; give up after 10 s rather than hang a test.
  local tries=0
  until PULSE_SERVER="unix:$dir/native" pactl info >/dev/null 2>&1; do
    if ! is_running "$pid" || [ $tries -ge 100 ]; then
      echo "pulse_rig: the daemon did not come up; its log:" >&2
      cat "$dir/pulseaudio.log" >&2
      stop_daemon "$dir"
      return 1
    fi
    tries=$((tries + 1))
    sleep 0.1
  done
  echo "export PULSE_SERVER=unix:$dir/native"
  echo "export PULSE_RIG_PID=$pid"
}

# A daemon that has exited counts as gone even before init has reaped it.
is_running() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "${state#Z}" = "$state" ]
}

stop_daemon() {
  local dir=$1 pid
  [ -f "$dir/daemon.pid" ] || return 0
  pid=$(cat "$dir/daemon.pid")
  rm -f "$dir/daemon.pid"
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do
    is_running "$pid" || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
}

[ $# -ge 1 ] || usage
action=$1
shift
case "$action" in
  start)
    [ $# -ge 1 ] || usage
    dir=$1
    shift
    parse_options "$@"
    start_daemon "$dir"
    ;;
  stop)
    [ $# -eq 1 ] || usage
    stop_daemon "$1"
    ;;
  run)
    command_line=()
    parse_options "$@"
    [ ${#command_line[@]} -gt 0 ] || usage
    dir=$(mktemp -d "${TMPDIR:-/tmp}/mirvo-pulse.XXXXXX")
    trap 'stop_daemon "$dir"; rm -rf "$dir"' EXIT
    eval "$(start_daemon "$dir")"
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
