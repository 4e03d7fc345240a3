#include "support/test_support.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace velq::test {

void RecordingResponder::resolve_json(std::string json_text) {
  std::lock_guard lock(mu_);
  ++answers;
  json = std::move(json_text);
  cv_.notify_all();
}
void RecordingResponder::resolve_bytes(Bytes b) {
  std::lock_guard lock(mu_);
  ++answers;
  bytes = std::move(b);
  cv_.notify_all();
}
void RecordingResponder::reject(std::string text) {
  std::lock_guard lock(mu_);
  ++answers;
  error = std::move(text);
  cv_.notify_all();
}
bool RecordingResponder::wait(double seconds) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return answers > 0; });
}

void RecordingApp::emit(std::string_view event, std::string payload_json) {
  std::lock_guard lock(mu_);
  events_.emplace_back(std::string(event), std::move(payload_json));
}
std::vector<std::pair<std::string, std::string>> RecordingApp::events() {
  std::lock_guard lock(mu_);
  return events_;
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "velq-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_script(const std::filesystem::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body + "\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec);
}

Payload json_args(const std::string& json_text) {
  Payload p;
  p.json = Json::parse(json_text);
  return p;
}

int sh(const std::string& command_line) {
  const int status = std::system(command_line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace velq::test
