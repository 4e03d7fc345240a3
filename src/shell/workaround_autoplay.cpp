/*
 * Builds website policies letting the view start playback without a gesture.
 */
#include "shell/workaround_autoplay.hpp"

namespace velq {

WebKitWebsitePolicies* playback_without_gesture_policies() {
  return webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
}

}  // namespace velq
