#pragma once
#include <string>

namespace velq {

// "No such file or directory (os error 2)": the system's description of errno, then the number.
std::string os_error_text(int err);

}  // namespace velq
