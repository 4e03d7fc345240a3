// The update check's inputs from the network: the manifest, the signature member and the version
// texts. Parsing never crashes, and the version order stays an order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "text/base64.hpp"
#include "update/manifest.hpp"
#include "update/signature.hpp"
#include "update/version.hpp"

using namespace velq::update;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto m = parse_manifest(text)) {
    for (const auto& [platform, package] : m->platforms) (void)parse_signature(package.signature);
    (void)is_newer_version(m->version, "1.1.0");
  }
  (void)parse_signature(text);
  (void)velq::base64_decode(text);

  // Two versions, split at the first newline.
  const std::size_t nl = text.find('\n');
  const std::string_view a = text.substr(0, nl);
  const std::string_view b = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  const auto va = parse_semver(a);
  const auto vb = parse_semver(b);
  if (va && compare_semver(*va, *va) != 0) std::abort();
  if (va && vb) {
    const int ab = compare_semver(*va, *vb);
    const int ba = compare_semver(*vb, *va);
    if ((ab < 0) != (ba > 0) || (ab == 0) != (ba == 0)) std::abort();
  }
  if (is_newer_version(a, b) && is_newer_version(b, a)) std::abort();
  return 0;
}
