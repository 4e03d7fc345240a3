#pragma once
// read_audio: a file's bytes offered to the page, for playback and the sound picture.
#include <cstdint>

#include "ipc/call.hpp"

namespace velq {

// read_audio {path} -> the file's bytes. Runs on a worker thread and answers call.responder.
void read_audio_task(Call call);

// The largest file read_audio hands over: 300 MiB.
inline constexpr std::uint64_t MAX_READ_BYTES = 314572800;

}  // namespace velq
