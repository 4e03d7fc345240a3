/*
 * Turns the manifest text into a Manifest and refuses it, with a message starting with kBad, on
 * the first problem found. A problem is: not a JSON object, a missing or non-semantic version,
 * notes or pub_date that are not text, or a platforms entry without url and signature texts. The
 * parsed document is kept whole in `raw`. current_platform picks the key for the build's machine
 * at compile time.
 */
#include "update/manifest.hpp"

namespace velq::update {
namespace {

const std::string kBad = "The update manifest is not valid: ";

// A member that must be text when present; absent or null gives "".
Result<std::string> optional_text(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::string();
  if (!it->is_string()) return fail(kBad + key + " must be text");
  return it->get<std::string>();
}

}  // namespace

Result<Manifest> parse_manifest(std::string_view text) {
  // With exceptions off, a syntax error yields a discarded value instead of throwing.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return fail(kBad + "it is not a JSON object");
  Manifest m;
  auto version = doc.find("version");
  if (version == doc.end() || !version->is_string()) return fail(kBad + "version is missing");
  m.version = version->get<std::string>();
  if (!parse_semver(m.version)) return fail(kBad + "version \"" + m.version + "\" is not a semantic version");
  auto notes = optional_text(doc, "notes");
  if (!notes) return std::move(notes).take_error();
  m.notes = *notes;
  auto date = optional_text(doc, "pub_date");
  if (!date) return std::move(date).take_error();
  m.pub_date = *date;
  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object()) return fail(kBad + "platforms is missing");
  // Members of an entry other than url and signature are ignored; one bad entry refuses the whole
  // manifest, even for the other platforms.
  for (const auto& [key, entry] : platforms->items()) {
    if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string() || !entry.contains("signature") ||
        !entry["signature"].is_string())
      return fail(kBad + "the entry for " + key + " needs url and signature texts");
    m.platforms[key] = {entry["url"].get<std::string>(), entry["signature"].get<std::string>()};
  }
  m.raw = std::move(doc);
  return m;
}

std::string current_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#else
  return "linux-unknown";
#endif
}

}  // namespace velq::update
