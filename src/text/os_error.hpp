#pragma once
#include <string>

namespace velq {

// "No such file or directory (os error 2)": the system's description of errno, then the number.
std::string os_error_text(int err);

// The text used where a blocking task could not finish.
inline constexpr const char* kBackgroundTaskFailed = "background task failed";

}  // namespace velq
