#pragma once
// The desktop's default applications and its file manager. With VELQ_OPENER_LOG set (tests), what
// would be opened is appended to that file instead.
#include <functional>
#include <string>

#include "text/result.hpp"

namespace velq {
// Opens an address in the desktop's default application for it.
Status open_in_default_app(const std::string& uri);
// Shows an absolute path selected in the file manager: through the FileManager1 service, else
// the desktop portal opening its folder. `done` runs on the main thread with the file manager's
// error when neither worked.
void reveal_item_in_dir(const std::string& path, std::function<void(Status)> done);
}  // namespace velq
