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

// Checks the key id, the file's signature and the trusted comment's signature.
Status verify_data(const Signature& sig, const PublicKey& key, std::string_view data);
Status verify_file(const Signature& sig, const PublicKey& key, const std::filesystem::path& file);

// Standard base64 (with padding), tolerant of line breaks; nothing on malformed input.
Result<std::string> base64_decode(std::string_view text);

}  // namespace velq::update
