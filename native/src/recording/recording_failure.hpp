#pragma once

namespace mirvo {

// Why a recording could not be started, stopped or made into a meeting file. The words the user
// reads are chosen above, in app/.
enum class RecordingFailure {
    already_running, // a recording runs or is starting
    cannot_start, // a capture thread could not be created, or there was no memory
    not_running, // nothing to stop
    too_short, // the meeting file holds less than MIN_RECORDING_SAMPLES
};

} // namespace mirvo
