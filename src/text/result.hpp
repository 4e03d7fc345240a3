#pragma once
// A value or a user-readable failure text. Errors travel as values through the logic and become a
// command's failure text at the edge.
#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace velq {

struct Error {
  std::string text;
};

inline Error fail(std::string text) { return Error{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const std::string& error() const { assert(!ok()); return std::get<1>(v_).text; }
  Error take_error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

// Success with nothing to carry.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

// The text for work that could not finish.
inline constexpr const char* kBackgroundTaskFailed = "background task failed";

// Runs fn and hands back what it returns; an exception it throws (memory, threads) becomes the
// failure kBackgroundTaskFailed. For work on a task thread, where an escaping exception would
// leave the call unanswered.
template <class F>
auto catch_as_failure(F&& fn) -> Result<std::invoke_result_t<F>> {
  try {
    return std::forward<F>(fn)();
  } catch (...) {
    return fail(kBackgroundTaskFailed);
  }
}

}  // namespace velq
