#pragma once
// The update manifest (latest.json), see docs/updates.md:
//   {"version": "1.2.0", "notes": "...", "pub_date": "2025-01-31T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64>"}}}
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "update/version.hpp"
#include "text/result.hpp"

namespace velq::update {

struct PlatformPackage {
  std::string url;
  std::string signature;  // base64 of the minisign signature text
};

struct Manifest {
  std::string version;
  std::string notes;     // empty when absent
  std::string pub_date;  // empty when absent
  std::map<std::string, PlatformPackage> platforms;
  nlohmann::json raw;
};

Result<Manifest> parse_manifest(std::string_view text);

// The manifest key of the machine this program was built for, e.g. "linux-x86_64".
std::string current_platform();

}  // namespace velq::update
