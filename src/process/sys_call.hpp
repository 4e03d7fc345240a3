#pragma once
// System calls that a signal may interrupt go through VELQ_SYS: the call is made again after
// EINTR, and before each try a test may make it fail on purpose (set_sys_fault), so that the paths
// behind a failed read, write, poll or wait are reached without a broken machine. close() is
// never retried this way: on Linux the descriptor is gone even when it reports EINTR.
#include <atomic>
#include <cerrno>

namespace velq {

// Asked with the call's name ("read", "waitid", ...) before each try; a nonzero errno makes that
// try fail with it instead of being made. It also runs in a child between fork and exec, so it
// must be async-signal-safe: no locks, no allocation. Null removes it.
using SysFault = int (*)(const char* call);
void set_sys_fault(SysFault fault);

namespace detail {
extern std::atomic<SysFault> g_sys_fault;
}

// `call` returns -1 and sets errno on failure, like the system calls it wraps.
template <class F>
auto sys_call(const char* name, F&& call) -> decltype(call()) {
  for (;;) {
    const SysFault fault = detail::g_sys_fault.load(std::memory_order_relaxed);
    const int injected = fault ? fault(name) : 0;
    if (injected != 0) errno = injected;
    const auto r = injected != 0 ? decltype(call())(-1) : call();
    if (r != -1 || errno != EINTR) return r;
  }
}

}  // namespace velq

#define VELQ_SYS(fn, ...) ::velq::sys_call(#fn, [&] { return ::fn(__VA_ARGS__); })
