#pragma once
// Events to the page. A document that has just started loading has no listeners yet, so events
// are held until the page asks to listen, then delivered in order. Main thread; no GTK here.
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velq {

// The script that hands one event to the bridge script's listeners; `key` makes the bridge
// ignore the call when it does not come from the shell.
std::string delivery_script(const std::string& key, const std::string& event, const std::string& payload_json);

class EventDelivery {
 public:
  // `run_script` evaluates a script in the page.
  EventDelivery(std::string key, std::function<void(const std::string&)> run_script);

  void emit(const std::string& event, const std::string& payload_json);
  // The page has a listener: every held event goes now, and later ones go at once.
  void page_listens();
  // A new document is loading: hold events again.
  void page_loading() { listening_ = false; }

  // Held events beyond this many are dropped: a page that never listens must not grow the
  // process without bound (progress events come several times a second per job).
  static constexpr size_t kHeldLimit = 10000;

 private:
  std::string key_;
  std::function<void(const std::string&)> run_script_;
  bool listening_ = false;
  std::vector<std::pair<std::string, std::string>> held_;
};

}  // namespace velq
