// deep-filter: the noise remover the job runner calls beside the main executable.
#include <iostream>
#include <string>
#include <vector>

#include "cli.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return velq::denoise::run_cli(args, std::cout, std::cerr);
}
