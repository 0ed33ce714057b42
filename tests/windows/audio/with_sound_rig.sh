#!/usr/bin/env bash
# Runs a command (the Windows sound tests, under Wine) against a private PulseAudio server
# (tests/support/pulse_rig.sh), which Wine reaches through PULSE_SERVER. Wine lists a server's
# devices once per process, so every device the tests use is there before the command starts:
#   speakers, mic          the rig's output and microphone (2 channels at 44100 Hz)
#   played                 a sink at 44100 Hz whose monitor, "Monitor of Played", the test build
#                          records in place of the loopback (Wine 8 has none)
#   micsrc2 -> mic2        a second microphone, "Mic2", for the default to move to
# MIRVO_HOST_TMP names a folder of the host's that the tests may use.
#   with_sound_rig.sh COMMAND...
set -euo pipefail
rig=$(cd "$(dirname "$0")/../../support" && pwd)/pulse_rig.sh
dir=$(mktemp -d "${TMPDIR:-/tmp}/mirvo-wine-sound.XXXXXX")
trap '"$rig" stop "$dir/rig"; rm -rf "$dir"' EXIT
eval "$("$rig" start "$dir/rig" --server pulseaudio --mic-channels 2 --mic-rate 44100)"
export PULSE_SERVER MIRVO_HOST_TMP=$dir
add() { pactl load-module "$@" >/dev/null; }
add module-null-sink sink_name=played rate=44100 channels=2 sink_properties=device.description=Played
add module-null-sink sink_name=micsrc2 rate=48000 channels=1 format=s16le
add module-remap-source source_name=mic2 master=micsrc2.monitor channels=1 source_properties=device.description=Mic2
"$@"
