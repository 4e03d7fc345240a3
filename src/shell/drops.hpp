#pragma once
#include <functional>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "shell/signal_connection.hpp"

namespace velq {
// Reports the view's drag enter, over, leave and drop to the page as the events "drag-enter",
// "drag-over", "drag-leave" and "drag-drop"; a drop carries the dropped files' paths. The page's
// own DOM drop event carries no files in this web view, so the paths must come from GTK. The
// connections go into `connections`, whose owner must outlive `emit`'s target.
void connect_drops(WebKitWebView* view, std::function<void(const std::string&, const std::string&)> emit,
                   std::vector<SignalConnection>& connections);
}  // namespace velq
