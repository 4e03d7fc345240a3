#pragma once
// Plain blocking runs of a program: stdin reads end of file at once (/dev/null), stdout and
// stderr are pipes drained together with poll() so that neither can fill up and stall the other.
// Every descriptor is close-on-exec; the child is always reaped.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/result.hpp"

namespace velq {

struct PlainExit {
  std::optional<std::int32_t> code;    // absent when ended by a signal
  std::optional<std::int32_t> signal;
};

// Runs `program` with `args` to its end, handing each chunk read from stdout / stderr to the
// callbacks as it arrives. Fails with the system's text ("No such file or directory (os error 2)")
// when the program cannot be started or its output cannot be read or waited for; after a read
// failure the child is killed and reaped.
Result<PlainExit> run_plain(const std::filesystem::path& program, const std::vector<std::string>& args,
                            const std::function<void(std::string_view)>& on_stdout,
                            const std::function<void(std::string_view)>& on_stderr);

struct CollectedOutput {
  PlainExit exit;
  std::string out;
  std::string err;
};

// run_plain collecting both streams whole.
Result<CollectedOutput> run_collect(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace velq
