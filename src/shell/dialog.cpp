// Native open dialogs for files and folders.
#include <cctype>

#include "bridge/args.hpp"
#include "shell/core_plugins.hpp"
#include "shell/gobj.hpp"

namespace velq {
namespace {

// "wav" -> "*.[wW][aA][vV]": GTK 3's patterns are case-sensitive, files often are not.
std::string any_case_pattern(const std::string& ext) {
  std::string p = "*.";
  for (unsigned char c : ext) {
    // The loop takes unsigned char because std::isalpha and the case functions need values
    // representable as unsigned char; non-letters such as digits are copied unchanged, so "mp3"
    // gives "*.[mM][pP]3".
    if (std::isalpha(c)) {
      p += '[';
      p += static_cast<char>(std::tolower(c));
      p += static_cast<char>(std::toupper(c));
      p += ']';
    } else {
      p += static_cast<char>(c);
    }
  }
  return p;
}

struct DialogCall {
  std::shared_ptr<Responder> responder;
  bool multiple = false;
};

// Runs when GTK reports the dialog's response; any response other than accept, such as cancel or
// closing the dialog, resolves with null.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* call = static_cast<DialogCall*>(data);
  if (response != GTK_RESPONSE_ACCEPT) {
    call->responder->resolve_json("null");
  } else {
    std::vector<std::string> paths;
    // GTK returns a list of newly allocated strings; each is copied into paths and freed, then the
    // list itself is freed.
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f; f = f->next) {
      paths.emplace_back(static_cast<char*>(f->data));
      g_free(f->data);
    }
    g_slist_free(files);
    // With multiple set the page gets an array, possibly empty; otherwise it gets the first path,
    // or null when none came.
    if (call->multiple) call->responder->resolve_json(json_string_array(paths));
    else call->responder->resolve_json(paths.empty() ? "null" : json_string(paths[0]));
  }
  // The call record and the dialog's own reference end here, so the dialog lives from show until
  // its response and the responder is used once.
  delete call;
  g_object_unref(dialog);
}

class DialogPlugin : public Plugin {
 public:
  std::string name() const override { return "dialog"; }
  void handle(Application& app, const std::string& command, const Json& args, std::shared_ptr<Responder> r) override {
    if (command == "message") {
      GtkWidget* d = gtk_message_dialog_new(app.window(), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
                                            string_member(args, "message").c_str());
      const std::string title = string_member(args, "title");
      if (!title.empty()) gtk_window_set_title(GTK_WINDOW(d), title.c_str());
      // gtk_dialog_run holds this command in a nested loop until the user closes the message, so
      // the promise resolves only afterwards.
      gtk_dialog_run(GTK_DIALOG(d));
      gtk_widget_destroy(d);
      return r->resolve_json("null");
    }
    if (command != "open") return r->reject("dialog." + command + " is not supported");

    // Flags are read only from an object; a missing one is false.
    const bool directory = args.is_object() && args.value("directory", false);
    const bool multiple = args.is_object() && args.value("multiple", false);
    std::string title = string_member(args, "title");
    if (title.empty()) title = directory ? "Choose a folder" : "Open files";
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), app.window(), directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    const std::string start = string_member(args, "defaultPath");
    // A starting path that is a folder opens there; anything else is taken as a file to select.
    if (!start.empty()) {
      if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, start.c_str());
      else gtk_file_chooser_set_filename(chooser, start.c_str());
    } else if (directory) {
      // Without a starting folder the folder dialog opens in Recent, where a typed path is ignored.
      gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
    }
    // Each filter object becomes one GTK filter; non-object filters and non-string extensions are
    // skipped, and a missing name gives an empty one.
    if (args.is_object() && args.contains("filters") && args["filters"].is_array()) {
      for (const Json& f : args["filters"]) {
        if (!f.is_object()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, string_member(f, "name").c_str());
        if (f.contains("extensions") && f["extensions"].is_array())
          for (const Json& e : f["extensions"])
            if (e.is_string()) gtk_file_filter_add_pattern(filter, any_case_pattern(e.get<std::string>()).c_str());
        gtk_file_chooser_add_filter(chooser, filter);  // takes ownership
      }
    }
    // The responder moves into a heap record owned by the response handler, which answers and
    // deletes it; this method returns without answering.
    auto* call = new DialogCall{std::move(r), multiple};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), call);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace velq
