/*
 * Gives the launcher interface bodies that start nothing. start_child and executable_dir fail with
 * "not available yet", the event stream and line splitter yield nothing, pid reports -1, and kill
 * reports success. The detail states are empty structs, so the moves and destructors only pass or
 * drop shared pointers.
 */
#include "platform/sys/launcher.hpp"

namespace velq {
namespace detail {
struct ChannelState {};
struct ProcessState {};
}  // namespace detail

std::optional<std::string> LineSplitter::finish() { return std::nullopt; }
bool LineSplitter::next(std::string&) { return false; }

ChildEvents::ChildEvents(std::shared_ptr<detail::ChannelState> s) : s_(std::move(s)) {}
ChildEvents::ChildEvents(ChildEvents&&) noexcept = default;
ChildEvents& ChildEvents::operator=(ChildEvents&&) noexcept = default;
ChildEvents::~ChildEvents() = default;
std::optional<ChildEvent> ChildEvents::next() { return std::nullopt; }

ChildHandle::ChildHandle(std::shared_ptr<detail::ProcessState> p, int fd) : p_(std::move(p)), stdin_fd_(fd) {}
ChildHandle::ChildHandle(ChildHandle&&) noexcept = default;
ChildHandle& ChildHandle::operator=(ChildHandle&&) noexcept = default;
ChildHandle::~ChildHandle() = default;
Status ChildHandle::kill() && { return ok_status(); }
void ChildHandle::release() && {}
int ChildHandle::pid() const { return -1; }
void ChildHandle::close_stdin() {}

Result<StartedChild> start_child(ToolCommand) { return fail("not available yet"); }
Result<std::filesystem::path> executable_dir() { return fail("not available yet"); }

}  // namespace velq
