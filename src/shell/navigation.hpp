#pragma once
namespace velq {
class Application;
// The view shows only the app's own page: links to web, mail and telephone addresses open in the
// desktop's default application, and everything else (a dropped file's file:// address included)
// is ignored.
void connect_navigation(Application& app);
}  // namespace velq
