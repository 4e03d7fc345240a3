/*
 * Fetches the update manifest, then downloads, verifies and installs the package, all behind an
 * UpdateService. check() tries each configured address in turn and keeps the update it finds in
 * found_, under found_mu_. A download works from a copy of found_: it checks the signature's
 * comment and release binding before fetching, writes the package into a fresh temporary folder,
 * and records it in package_ only after it verifies. install hands package_ to install_package.
 * The public calls take work_mu_ without waiting, so only one download or install runs at a time.
 */
#include "update/updater.hpp"

#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

#include <glib.h>

#include "text/os_error.hpp"

namespace velq::update {
namespace {

namespace fs = std::filesystem;

constexpr auto kProgressInterval = std::chrono::milliseconds(50);

// Frees the GError it is given, so the caller must not use it afterwards; a null error gives
// "unknown error".
std::string take_error(GError* err) {
  std::string text = err ? err->message : "unknown error";
  if (err) g_error_free(err);
  return text;
}

std::string progress_json(const char* event, const nlohmann::ordered_json& data) {
  nlohmann::ordered_json j = {{"event", event}};
  // For example ("Progress", {"chunkLength": 4096}) gives
  // {"event":"Progress","data":{"chunkLength":4096}}; a null `data` leaves the member out.
  if (!data.is_null()) j["data"] = data;
  return j.dump();
}

// The file name of a download address: its path's last component, unescaped.
std::string file_name_of(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return {};
  std::string path = g_uri_get_path(uri);
  g_uri_unref(uri);
  // Without any '/', rfind gives npos and npos + 1 wraps to 0, which keeps the whole path.
  path = path.substr(path.rfind('/') + 1);
  char* unescaped = g_uri_unescape_string(path.c_str(), nullptr);
  if (!unescaped) return path;
  std::string out = unescaped;
  g_free(unescaped);
  return out;
}

}  // namespace

Status require_https(std::string_view url) {
  const std::string text(url);
  GError* err = nullptr;
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, &err);
  if (!uri) return fail("Not a valid address: " + text);
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  // The scheme is matched regardless of case, and an empty host is refused.
  const bool ok = scheme && g_ascii_strcasecmp(scheme, "https") == 0 && host && *host;
  g_uri_unref(uri);
  if (!ok) return fail("Updates are only fetched over https://, not from " + text);
  return ok_status();
}

Result<std::string> resolve_redirect(const std::string& from, const std::string& location) {
  GError* err = nullptr;
  char* resolved = g_uri_resolve_relative(from.c_str(), location.c_str(), G_URI_FLAGS_NONE, &err);
  if (!resolved) return fail("The update server redirected to an invalid address: " + take_error(err));
  std::string out = resolved;
  g_free(resolved);
  if (auto s = require_https(out); !s) return std::move(s).take_error();
  return out;
}

std::string update_record_json(const UpdateInfo& info) {
  using Ordered = nlohmann::ordered_json;
  Ordered j = Ordered::object();
  j["version"] = info.version;
  j["currentVersion"] = info.current_version;
  j["date"] = info.date.empty() ? Ordered() : Ordered(info.date);
  j["body"] = info.body.empty() ? Ordered() : Ordered(info.body);
  // The manifest is copied into ordered JSON by dumping it and parsing the text again.
  j["rawJson"] = Ordered::parse(info.raw.dump());
  j["packageManaged"] = info.package_managed;
  // Invalid UTF-8 in any text is replaced instead of making dump throw.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

UpdateService::UpdateService(UpdaterSettings settings, std::string current_version, std::string platform,
                             fs::path install_dir, FetcherFactory make_fetcher)
    : settings_(std::move(settings)),
      current_version_(std::move(current_version)),
      platform_(std::move(platform)),
      install_dir_(std::move(install_dir)),
      make_fetcher_(std::move(make_fetcher)) {
  key_.key_id = settings_.key_id;
  key_.key = settings_.public_key;
}

UpdateService::~UpdateService() {
  // Taking work_mu_ waits for a running download or install before its folder is removed.
  std::lock_guard lock(work_mu_);
  drop_download();
}

Result<std::optional<UpdateInfo>> UpdateService::check() {
  // This text is returned only when no endpoint is configured; otherwise the last endpoint's
  // failure is returned.
  std::string last_error = "No update address is configured";
  for (const std::string& endpoint : settings_.endpoints) {
    std::string body;
    Status got = require_https(endpoint);
    if (got) {
      auto fetcher = make_fetcher_();
      got = fetcher->get(endpoint, nullptr, [&](std::string_view chunk) -> Status {
        // The limit is checked before appending, so the body never grows past kMaxManifestBytes.
        if (body.size() + chunk.size() > kMaxManifestBytes) return fail("The update manifest is too large");
        body.append(chunk);
        return ok_status();
      });
    }
    if (!got) {
      last_error = got.error();
      continue;  // the next address may answer
    }
    auto manifest = parse_manifest(body);
    // A manifest that arrives but does not parse ends the check; only addresses that fail to
    // answer make the loop try the next one.
    if (!manifest) return std::move(manifest).take_error();
    if (!is_newer_version(manifest->version, current_version_)) {
      std::lock_guard lock(found_mu_);
      // When there is no newer version, any earlier finding is cleared, so a later download
      // reports that there is nothing to install.
      found_.reset();
      return std::optional<UpdateInfo>();
    }
    auto entry = manifest->platforms.find(platform_);
    if (entry == manifest->platforms.end())
      return fail("Version " + manifest->version + " has no package for " + platform_);
    UpdateInfo info{manifest->version, current_version_, manifest->pub_date, manifest->notes,
                    std::move(manifest->raw), entry->second, package_managed(install_dir_, owns_)};
    std::lock_guard lock(found_mu_);
    found_ = info;
    return std::optional<UpdateInfo>(std::move(info));
  }
  return fail(last_error);
}

void UpdateService::drop_download() {
  if (!download_folder_.empty()) {
    std::error_code ec;
    fs::remove_all(download_folder_, ec);
  }
  download_folder_.clear();
  package_.clear();
}

Status UpdateService::download_locked(const Emit& emit, const std::string& version) {
  std::optional<UpdateInfo> update;
  {
    std::lock_guard lock(found_mu_);
    // A copy is taken under found_mu_, so a concurrent check() can replace found_ without
    // disturbing this download.
    update = found_;
  }
  if (!update) return fail("No update to install: check for updates first");
  if (!version.empty() && version != update->version)
    return fail("Version " + version + " is not the update that was found (" + update->version + ")");
  if (auto s = check_self_update(install_dir_, update->version, owns_); !s) return s;
  if (auto s = require_https(update->package.url); !s) return s;
  // Refuse a malformed signature, or one made for another release, before spending the download
  // on it; the comment is verified on its own first, so that what it names can be trusted.
  auto sig = parse_signature(update->package.signature);
  if (!sig) return std::move(sig).take_error();
  if (auto s = verify_comment(*sig, key_); !s) return s;
  if (auto s = check_release(*sig, update->version, file_name_of(update->package.url), current_version_); !s)
    return s;

  drop_download();
  std::error_code ec;
  std::string templ = (fs::temp_directory_path(ec) / "velquarion-update-XXXXXX").string();
  if (ec || !mkdtemp(templ.data())) return fail("Could not prepare the download: " + os_error_text(ec ? ec.value() : errno));
  download_folder_ = templ;
  const fs::path file = download_folder_ / "package.tar.gz";
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) {
    drop_download();
    return fail("Could not prepare the download: " + os_error_text(errno));
  }

  std::uint64_t received = 0;
  std::uint64_t pending = 0;
  auto last_report = std::chrono::steady_clock::now();
  auto flush_progress = [&] {
    // Bytes collect in `pending` and go out as one Progress event, so reads of 4 KiB arriving
    // every 10 ms give roughly 20 KiB every 50 ms; the chunkLength values add up to all bytes
    // received.
    if (emit && pending > 0) emit(progress_json("Progress", {{"chunkLength", pending}}));
    pending = 0;
  };
  auto fetcher = make_fetcher_();
  Status got = fetcher->get(
      update->package.url,
      [&](std::optional<std::uint64_t> length) {
        if (emit) emit(progress_json("Started", {{"contentLength", length ? nlohmann::ordered_json(*length) : nlohmann::ordered_json()}}));
      },
      [&](std::string_view chunk) -> Status {
        received += chunk.size();
        if (received > kMaxPackageBytes) return fail("The update package is too large");
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        if (!out) return fail("Could not save the download: " + os_error_text(errno));
        // Network reads are small; the page needs a few updates a second, not one per read.
        pending += chunk.size();
        const auto now = std::chrono::steady_clock::now();
        if (now - last_report >= kProgressInterval) {
          flush_progress();
          last_report = now;
        }
        return ok_status();
      });
  // This final flush reports what arrived since the last event, also after a failed fetch.
  flush_progress();
  out.close();
  // Closing flushes buffered bytes, so a write error can first show here.
  if (got && !out) got = fail("Could not save the download: " + os_error_text(errno));
  if (!got) {
    drop_download();
    return got;
  }
  if (emit) emit(progress_json("Finished", nullptr));
  // Never keep, let alone install, a package whose signature does not hold.
  if (auto s = verify_file(*sig, key_, file); !s) {
    drop_download();
    return s;
  }
  // package_ is set only after the whole file has verified, so install() never sees a package that
  // failed the check.
  package_ = file;
  return ok_status();
}

Status UpdateService::install_locked() {
  if (package_.empty()) return fail("No downloaded update to install: download it first");
  Status s = install_package(package_, install_dir_);
  // The download is removed whether or not the install succeeded, so a failed install needs a new
  // download.
  drop_download();
  return s;
}

Status UpdateService::download(const Emit& emit, const std::string& version) {
  std::unique_lock lock(work_mu_, std::try_to_lock);
  // try_to_lock refuses at once instead of waiting behind another call.
  if (!lock) return fail("An update is already being downloaded or installed");
  return download_locked(emit, version);
}

Status UpdateService::install() {
  std::unique_lock lock(work_mu_, std::try_to_lock);
  if (!lock) return fail("An update is already being downloaded or installed");
  return install_locked();
}

Status UpdateService::download_and_install(const Emit& emit, const std::string& version) {
  std::unique_lock lock(work_mu_, std::try_to_lock);
  if (!lock) return fail("An update is already being downloaded or installed");
  // The lock is held across both steps, so no other call can drop or replace the package in
  // between.
  if (auto s = download_locked(emit, version); !s) return s;
  return install_locked();
}

}  // namespace velq::update
