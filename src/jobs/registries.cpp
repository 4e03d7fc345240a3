#include "jobs/registries.hpp"

namespace velq {
void mark_cancelled(const std::string&) {}
bool is_cancelled(const std::string&) { return false; }
void clear_cancelled(const std::string&) {}
void register_running(const std::string&, ChildHandle) {}
void unregister_running(const std::string&) {}
bool take_and_kill(const std::string&) { return false; }
bool is_running(const std::string&) { return false; }
void stop_job(const std::string&) {}
}  // namespace velq
