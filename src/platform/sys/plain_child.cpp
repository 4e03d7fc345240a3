/*
 * Both ways of running a program and gathering its output fail at once with "not available yet",
 * without starting anything.
 */
#include "platform/sys/plain_child.hpp"

namespace velq {
Result<PlainExit> run_plain(const std::filesystem::path&, const std::vector<std::string>&,
                            const std::function<void(std::string_view)>&,
                            const std::function<void(std::string_view)>&) {
  return fail("not available yet");
}
Result<CollectedOutput> run_collect(const std::filesystem::path&, const std::vector<std::string>&) {
  return fail("not available yet");
}
}  // namespace velq
