#pragma once
#include <webkit2/webkit2.h>

namespace velq {
// The page's alert and confirm show native message dialogs over the window, as the desktop's own
// programs do, instead of the web view's sheet drawn inside the page. Prompts and the leave-page
// question keep the web view's own handling. The handler holds no pointer of ours.
void connect_script_dialogs(WebKitWebView* view);
}  // namespace velq
