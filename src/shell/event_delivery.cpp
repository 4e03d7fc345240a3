/*
 * Builds the script that hands one event to the page's bridge function, and sends events through
 * the caller's script runner, holding them in arrival order while the page is not listening;
 * page_listens flushes them once.
 */
#include "shell/event_delivery.hpp"

#include "ipc/args.hpp"

namespace velq {

std::string delivery_script(const std::string& key, const std::string& event, const std::string& payload_json) {
  // An empty payload is sent as the literal null.
  return "window.__velqDeliver && window.__velqDeliver(" + json_string(key) + "," + json_string(event) + "," +
         (payload_json.empty() ? "null" : payload_json) + ");";
}

EventDelivery::EventDelivery(std::string key, std::function<void(const std::string&)> run_script)
    : key_(std::move(key)), run_script_(std::move(run_script)) {}

void EventDelivery::emit(const std::string& event, const std::string& payload_json) {
  if (!listening_) {
    if (held_.size() < kHeldLimit) held_.emplace_back(event, payload_json);
    return;
  }
  run_script_(delivery_script(key_, event, payload_json));
}

void EventDelivery::page_listens() {
  if (listening_) return;
  listening_ = true;
  // Moved out first, and cleared because a moved-from vector need not be empty.
  auto held = std::move(held_);
  held_.clear();
  for (const auto& [event, payload] : held) run_script_(delivery_script(key_, event, payload));
}

}  // namespace velq
