/*
 * Shows native GTK dialogs for the app: a blocking message box and a non-blocking open dialog
 * whose result arrives through a callback. choose_paths sets up the chooser from the options and
 * stores the callback on the heap. The response handler then calls it once with the chosen paths
 * or nullopt, and frees both the callback and the dialog.
 */
#include "shell/dialogs.hpp"

#include <gtk/gtk.h>

#include <cctype>

namespace velq {
namespace {

// "wav" -> "*.[wW][aA][vV]": GTK 3's patterns are case-sensitive, files often are not.
std::string any_case_pattern(const std::string& ext) {
  std::string p = "*.";
  for (unsigned char c : ext) {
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

using Done = std::function<void(std::optional<std::vector<std::string>>)>;

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // The callback was allocated by choose_paths and is called once: a cancel or any other
  // non-accept response gives nullopt, and acceptance gives the paths, which may be empty.
  auto* done = static_cast<Done*>(data);
  if (response != GTK_RESPONSE_ACCEPT) {
    (*done)(std::nullopt);
  } else {
    std::vector<std::string> paths;
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f; f = f->next) {
      paths.emplace_back(static_cast<char*>(f->data));
      g_free(f->data);
    }
    g_slist_free(files);
    (*done)(std::move(paths));
  }
  delete done;
  g_object_unref(dialog);
}

}  // namespace

void show_message(GtkWindow* parent, const std::string& title, const std::string& message) {
  GtkWidget* d = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", message.c_str());
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(d), title.c_str());
  // Returns only after the user closes the message, running a nested loop meanwhile.
  gtk_dialog_run(GTK_DIALOG(d));
  gtk_widget_destroy(d);
}

void choose_paths(GtkWindow* parent, const OpenDialog& options, Done done) {
  std::string title = options.title;
  if (title.empty()) title = options.directory ? "Choose a folder" : "Open files";
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), parent, options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  // A folder start opens there, and any other non-empty start is selected as a file; a folder
  // dialog with no start opens at the home folder.
  if (!options.start.empty()) {
    if (g_file_test(options.start.c_str(), G_FILE_TEST_IS_DIR))
      gtk_file_chooser_set_current_folder(chooser, options.start.c_str());
    else gtk_file_chooser_set_filename(chooser, options.start.c_str());
  } else if (options.directory) {
    // Without a starting folder the folder dialog opens in Recent, where a typed path is ignored.
    gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
  }
  for (const FileFilter& f : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    // Each extension becomes a pattern that ignores letter case, so "PNG" gives "*.[pP][nN][gG]".
    for (const std::string& e : f.extensions) gtk_file_filter_add_pattern(filter, any_case_pattern(e).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes ownership
  }
  // The callback moves to the heap because GTK keeps only a pointer; on_response deletes it and
  // drops the dialog's reference after the response.
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), new Done(std::move(done)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace velq
