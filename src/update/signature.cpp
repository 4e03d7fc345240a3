/*
 * Parses and checks minisign signatures with libsodium. parse_signature splits the decoded text
 * into its four lines and copies out the key id, both 64-byte signatures and the trusted comment.
 * verify_comment checks the key id and the comment's signature. check_release reads the comment's
 * version and file items to bind it to one release. verify_file adds the check of the downloaded
 * bytes, read whole or streamed through a BLAKE2b-512 hash.
 */
#include "update/signature.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <sodium.h>

#include "text/base64.hpp"
#include "text/os_error.hpp"
#include "update/version.hpp"

namespace velq::update {
namespace {

constexpr const char* kMalformed = "The update's signature is malformed";

bool sodium_ready() {
  // sodium_init runs once per process, on the first call; C++ makes the initialisation of this
  // static thread-safe.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The text's lines without their line ends; a final line end is optional.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A carriage return before the line end is dropped, so CRLF text parses the same; empty text
    // gives no lines at all.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

}  // namespace

Status verify_comment(const Signature& sig, const PublicKey& key) {
  if (!sodium_ready()) return fail("The signature check could not start");
  if (sig.key_id != key.key_id) return fail("The update is signed with an unknown key");
  // The global signature covers the 64-byte file signature followed by the trusted comment's text,
  // so neither can be swapped without this check failing.
  std::string global(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  global += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(), reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.key.data()) != 0)
    return fail("The update's signature comment does not verify");
  return ok_status();
}

namespace {

Status check_message(const Signature& sig, const PublicKey& key, const unsigned char* msg, size_t len) {
  if (crypto_sign_verify_detached(sig.signature.data(), msg, len, key.key.data()) != 0)
    return fail("The update's signature does not match the downloaded package");
  return ok_status();
}

}  // namespace

Result<Signature> parse_signature(std::string_view manifest_field) {
  auto text = base64_decode(manifest_field);
  if (!text) return fail(kMalformed);
  const auto lines = lines_of(*text);
  constexpr std::string_view kTrusted = "trusted comment: ";
  // Lines past the fourth are ignored.
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrusted))
    return fail(kMalformed);
  auto blob = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  // 74 bytes: two for the algorithm, eight for the key id, 64 for the signature.
  if (!blob || blob->size() != 74 || !global || global->size() != 64) return fail(kMalformed);
  Signature sig;
  if (blob->compare(0, 2, "ED") == 0)
    sig.prehashed = true;
  else if (blob->compare(0, 2, "Ed") != 0)
    return fail("The update's signature uses an unknown algorithm");
  std::memcpy(sig.key_id.data(), blob->data() + 2, 8);
  std::memcpy(sig.signature.data(), blob->data() + 10, 64);
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

std::string trusted_item(const Signature& sig, std::string_view key) {
  std::string_view rest = sig.trusted_comment;
  const auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!rest.empty()) {
    while (!rest.empty() && space(rest.front())) rest.remove_prefix(1);
    size_t end = 0;
    while (end < rest.size() && !space(rest[end])) ++end;
    const std::string_view item = rest.substr(0, end);
    // The ':' must follow the key directly, so key "file" skips "filesize:9". A bare "version:"
    // yields an empty value, which callers treat like a missing item. The first matching item
    // wins.
    if (item.size() > key.size() && item.starts_with(key) && item[key.size()] == ':')
      return std::string(item.substr(key.size() + 1));
    rest.remove_prefix(end);
  }
  return {};
}

Status check_release(const Signature& sig, const std::string& version, const std::string& file_name,
                     const std::string& running_version) {
  const std::string signed_version = trusted_item(sig, "version");
  if (signed_version.empty()) return fail("The update's signature does not name its version, so it is refused");
  const auto wanted = parse_semver(version);
  const auto got = parse_semver(signed_version);
  // Build metadata is compared on its own as well, so a signed "1.2.0+a" does not pass for an
  // announced "1.2.0+b".
  if (!wanted || !got || compare_semver(*wanted, *got) != 0 || wanted->build != got->build)
    return fail("The update's signature is for version " + signed_version + ", not the announced " + version);
  // Refusing a version that is not newer keeps an older, validly signed package from being
  // installed over this one.
  if (!is_newer_version(signed_version, running_version))
    return fail("The update's version " + signed_version + " is not newer than the running " + running_version);
  const std::string signed_file = trusted_item(sig, "file");
  if (signed_file.empty()) return fail("The update's signature does not name its file, so it is refused");
  if (signed_file != file_name)
    return fail("The update's signature is for the file " + signed_file + ", not " + file_name);
  return ok_status();
}

Status verify_file(const Signature& sig, const PublicKey& key, const std::filesystem::path& file) {
  if (auto s = verify_comment(sig, key); !s) return s;
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("Could not read the downloaded update: " + os_error_text(errno));
  // The "Ed" form needs the whole file in memory, since its signature is over the file's bytes.
  if (!sig.prehashed) {
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return fail("Could not read the downloaded update");
    return check_message(sig, key, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  }
  // The hashed form streams, so a large package never sits in memory whole.
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> buf(1 << 16);
  // The final short read sets eof and fail but still reports its bytes through gcount, so the tail
  // is hashed before the loop ends; bad() then tells a read error from the normal end.
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    if (in.gcount() > 0)
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buf.data()),
                                static_cast<unsigned long long>(in.gcount()));
  }
  if (in.bad()) return fail("Could not read the downloaded update");
  unsigned char hash[crypto_generichash_BYTES_MAX];
  crypto_generichash_final(&state, hash, sizeof hash);
  return check_message(sig, key, hash, sizeof hash);
}

}  // namespace velq::update
