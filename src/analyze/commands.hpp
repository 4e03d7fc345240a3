#pragma once
#include "ipc/call.hpp"

namespace velq {

// analyze_audio {path} -> Analysis JSON; a task command that answers call.responder itself.
void analyze_audio_task(Call call);

}  // namespace velq
