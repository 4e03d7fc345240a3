#pragma once
#include <webkit2/webkit2.h>

namespace velq {
// The view shows only the app's own page: links to web, mail and telephone addresses open in the
// desktop's default application, and everything else (a dropped file's file:// address and the
// IPC endpoint included) is ignored. The handlers hold no pointer of ours.
void connect_navigation(WebKitWebView* view);
}  // namespace velq
