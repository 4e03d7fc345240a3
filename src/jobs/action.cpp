#include "jobs/action.hpp"

namespace velq {
std::string_view action_kind_name(const Action&) { return ""; }
Result<Action> decode_action(const Json&) { return fail("not available yet"); }
Result<std::size_t> decode_action_kind(const Json&) { return fail("not available yet"); }
Result<std::uint8_t> decode_strength(const Json&) { return fail("not available yet"); }
Result<std::optional<double>> decode_cut_end(const Json&) { return fail("not available yet"); }
Result<std::vector<double>> decode_points(const Json&) { return fail("not available yet"); }
}  // namespace velq
