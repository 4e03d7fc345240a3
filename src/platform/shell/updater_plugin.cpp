// The updater facility: registered with its settings from the configuration.
#include "app/updater_settings.hpp"
#include "platform/shell/core_plugins.hpp"

namespace velq {
namespace {

// Registered as "updater"; every command is rejected with the text "updater.<command> is not
// supported", and the parsed settings are kept but not read.
class UpdaterPlugin : public Plugin {
 public:
  explicit UpdaterPlugin(UpdaterSettings settings) : settings_(std::move(settings)) {}
  std::string name() const override { return "updater"; }
  void handle(Application&, const std::string& command, const Json&, std::shared_ptr<Responder> r) override {
    r->reject("updater." + command + " is not supported");
  }

 private:
  UpdaterSettings settings_;
};

}  // namespace

// Settings that fail to parse give their error and no plugin.
Result<std::unique_ptr<Plugin>> make_updater_plugin(const Json& settings) {
  auto parsed = parse_updater_settings(settings);
  if (!parsed) return std::move(parsed).take_error();
  return std::unique_ptr<Plugin>(std::make_unique<UpdaterPlugin>(std::move(parsed).value()));
}

}  // namespace velq
