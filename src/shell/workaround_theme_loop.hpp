#pragma once
// Workaround: every write of GTK's dark-theme preference, even of the value it already holds,
// makes WebKitGTK re-evaluate the page's colour scheme and tell the page it changed. The page
// answers a change by setting its theme again, so writing on every request never settles. The
// preference is therefore written only on a real change. Remove when WebKitGTK reports only real
// changes of the preference; the dark start end-to-end test shows whether the page then settles.
#include <string>

namespace velq {

class ThemeWrites {
 public:
  // True when `theme` differs from the last one written, which it then becomes.
  bool changes_to(const std::string& theme) {
    if (theme == written_) return false;
    written_ = theme;
    return true;
  }
  const std::string& current() const { return written_; }

 private:
  std::string written_;  // "" while the desktop's choice holds
};

}  // namespace velq
