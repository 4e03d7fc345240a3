/*
 * Turns the updater's configuration section into UpdaterSettings, failing on the first bad member
 * with a text that starts "invalid updater settings: ". The public key arrives as base64 of a
 * two-line text whose second line is itself base64 of a 42-byte blob, which is split into an
 * 8-byte key id and a 32-byte Ed25519 key.
 */
#include "update/updater_settings.hpp"

#include <cstring>

#include "text/base64.hpp"
#include "update/updater.hpp"

namespace velq {

Result<UpdaterSettings> parse_updater_settings(const nlohmann::json& section) {
  const std::string where = "invalid updater settings: ";
  if (!section.is_object()) return fail(where + "the section is missing");
  UpdaterSettings s;

  auto endpoints = section.find("endpoints");
  if (endpoints == section.end() || !endpoints->is_array() || endpoints->empty())
    return fail(where + "endpoints must be a non-empty list");
  for (const auto& e : *endpoints) {
    // Each endpoint must pass require_https from updater.hpp; one bad entry fails the whole
    // section rather than being skipped.
    if (!e.is_string() || !update::require_https(e.get<std::string>()))
      return fail(where + "every endpoint must be an https:// address");
    s.endpoints.push_back(e.get<std::string>());
  }

  auto pubkey = section.find("pubkey");
  if (pubkey == section.end() || !pubkey->is_string()) return fail(where + "pubkey is missing");
  auto text = base64_decode(pubkey->get<std::string>());
  if (!text) return fail(where + "pubkey is " + text.error());
  const size_t nl = text->find('\n');
  if (nl == std::string::npos || !text->starts_with("untrusted comment:"))
    return fail(where + "pubkey is not a public key text");
  // Everything after the first newline is the key line; trailing CR and LF are trimmed so a text
  // with Windows line ends still decodes.
  std::string key_line = text->substr(nl + 1);
  while (!key_line.empty() && (key_line.back() == '\n' || key_line.back() == '\r')) key_line.pop_back();
  auto blob = base64_decode(key_line);
  // The 42 bytes are two marker bytes, then 8 bytes of key id at offset 2 and 32 bytes of key at
  // offset 10.
  if (!blob || blob->size() != 42 || blob->compare(0, 2, "Ed") != 0)
    return fail(where + "pubkey does not hold an Ed25519 key");
  std::memcpy(s.key_id.data(), blob->data() + 2, 8);
  std::memcpy(s.public_key.data(), blob->data() + 10, 32);

  auto windows = section.find("windows");
  if (windows == section.end() || !windows->is_object() || !windows->contains("installMode") ||
      !(*windows)["installMode"].is_string())
    return fail(where + "windows.installMode is missing");
  s.install_mode = (*windows)["installMode"].get<std::string>();
  return s;
}

}  // namespace velq
