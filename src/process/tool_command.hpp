#pragma once
// A prepared, not yet started run of an external program. No shell is involved: the program is
// started directly with its arguments passed one by one. Standard input, output and error are all
// pipes; the environment and the working folder are the parent's.
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace velq {

struct ToolCommand {
  std::filesystem::path program;
  std::vector<std::string> args;

  ToolCommand& arg(std::string a) {
    args.push_back(std::move(a));
    return *this;
  }
  ToolCommand& add_args(const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return *this;
  }
  ToolCommand& add_args(std::initializer_list<std::string> more) {
    args.insert(args.end(), more.begin(), more.end());
    return *this;
  }
};

}  // namespace velq
