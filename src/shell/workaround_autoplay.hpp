#pragma once
// Workaround: WebKitGTK refuses playback that does not start within a fresh user gesture.
// Our playback starts from the user's press on a play button, but often only after the file has
// been read, by which time the gesture has expired and the start would be refused. The view is
// therefore made with autoplay allowed. Remove when the page starts playback inside the press's
// own handler (or WebKitGTK carries a gesture across the read); the playback end-to-end test then
// passes without this policy.
#include <webkit2/webkit2.h>

namespace velq {
// A new reference: the policies the view is created with.
WebKitWebsitePolicies* playback_without_gesture_policies();
}  // namespace velq
