#pragma once
// Update packages are signed in the minisign format with Ed25519. The manifest carries, per
// package, the base64 of the whole signature text:
//
//   untrusted comment: <anything>
//   <base64: "Ed" or "ED", 8-byte key id, 64-byte signature>
//   trusted comment: <text>
//   <base64: 64-byte signature over the first signature followed by the trusted text>
//
// "Ed" signs the file itself, "ED" its BLAKE2b-512 hash. A package is accepted only when the key
// id is ours and both signatures verify against our public key.
//
// The trusted comment binds the signature to one release: whitespace-separated "key:value" items
// of which "version:" names the package's version and "file:" its file name, for example
//   timestamp:1740823200 file:velquarion-audio-1.2.0-linux-x86_64.tar.gz version:1.2.0
// so that a correctly signed package cannot be served as another version than its own.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "text/result.hpp"

namespace velq::update {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 hash of the file
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Reads the manifest's signature member (base64 of the signature text).
Result<Signature> parse_signature(std::string_view manifest_field);

// Checks the key id and the trusted comment's signature, which needs no file.
Status verify_comment(const Signature& sig, const PublicKey& key);

// The value of the trusted comment's "key:" item; empty when it has none.
std::string trusted_item(const Signature& sig, std::string_view key);

// Checks that a verified signature was made for `version` in the file `file_name` (the last
// component of the download address), and that this version is newer than `running_version`.
Status check_release(const Signature& sig, const std::string& version, const std::string& file_name,
                     const std::string& running_version);

// Checks the key id, the file's signature and the trusted comment's signature.
Status verify_file(const Signature& sig, const PublicKey& key, const std::filesystem::path& file);

}  // namespace velq::update
