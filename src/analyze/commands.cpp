#include "analyze/commands.hpp"

namespace velq {

void analyze_audio_task(Call call) { call.responder->reject("analyze_audio is not available yet"); }

}  // namespace velq
