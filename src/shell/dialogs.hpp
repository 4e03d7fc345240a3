#pragma once
// Native dialogs over the window. Main thread. The option types are what the app fills in; the
// functions are the shell's own.
#include <functional>
#include <optional>
#include <string>
#include <vector>


typedef struct _GtkWindow GtkWindow;

namespace velq {

// A modal message with an OK button; returns once it is closed.
void show_message(GtkWindow* parent, const std::string& title, const std::string& message);

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot, matched in any letter case
};

struct OpenDialog {
  std::string title;  // "" for the default of the kind
  bool directory = false;
  bool multiple = false;
  std::string start;  // a folder to open in, or a file to select; "" for none
  std::vector<FileFilter> filters;
};

// Shows an open dialog; `done` gets the chosen paths, or none when the user cancelled.
void choose_paths(GtkWindow* parent, const OpenDialog& options,
                  std::function<void(std::optional<std::vector<std::string>>)> done);

}  // namespace velq
