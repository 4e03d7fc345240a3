#pragma once
namespace velq {
class Application;
// Reports the window's drag enter, over, leave and drop to the page as the events "drag-enter",
// "drag-over", "drag-leave" and "drag-drop"; a drop carries the dropped files' paths. The page's
// own DOM drop event carries no files in this web view, so the paths must come from GTK.
void connect_drops(Application& app);
}  // namespace velq
