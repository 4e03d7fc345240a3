#pragma once
namespace velq {
class Application;
// The page's alert and confirm show native message dialogs over the window, as the desktop's own
// programs do, instead of the web view's sheet drawn inside the page. Prompts and the leave-page
// question keep the web view's own handling.
void connect_script_dialogs(Application& app);
}  // namespace velq
