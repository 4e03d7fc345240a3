#pragma once
// The updater's settings as read from the configuration when the updater is registered.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "text/result.hpp"

namespace velq {

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};  // Ed25519
  std::string install_mode;
};

// Reads {endpoints, pubkey, windows}; any missing or malformed member is an error naming it.
Result<UpdaterSettings> parse_updater_settings(const nlohmann::json& section);

}  // namespace velq
