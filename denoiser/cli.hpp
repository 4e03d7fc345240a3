#pragma once
// The deep-filter command line: deep-filter [-D] [-a ATTEN] -o OUTDIR INPUT.wav
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velq::denoise {

struct CliOptions {
  bool compensate_delay = false;  // -D
  float atten_db = 100.0f;        // -a, in dB; 100 and above means no limit
  std::filesystem::path out_dir;  // -o
  std::filesystem::path input;
  bool help = false;
};

// Parses the arguments after the program name; an error text when they are not usable.
std::variant<CliOptions, std::string> parse_args(const std::vector<std::string>& args);

// Denoises options.input into options.out_dir/<input file name>, written in the input's sample
// format. Empty text on success; on failure nothing is left at the output path, which only ever
// holds a complete result (the file is written under a hidden name and renamed at the end).
std::string denoise_file(const CliOptions& options);

// The whole program: parses, runs, reports problems on `err`; returns the exit code
// (0 success, 1 failure while processing, 2 unusable arguments).
int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

std::string usage_text();

// Makes SIGTERM, SIGINT and SIGHUP remove a result still being written before the program ends.
void remove_partial_output_on_signals();

}  // namespace velq::denoise
