/*
 * Keeps the web view on the application's own page. Navigations to the app origin are allowed,
 * except the IPC path. Any other request is ignored, and external addresses are handed to the
 * desktop only when the user triggered them. Requests for new windows never create a view.
 */
#include "shell/navigation.hpp"

#include <string>

#include "shell/opener.hpp"
#include "shell/scheme.hpp"
#include "text/paths.hpp"

namespace velq {
namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // Returning FALSE leaves response decisions to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  const std::string own = std::string(kAppOrigin) + "/";
  // The IPC endpoint answers the bridge's fetch calls only; shown as a document it would replace
  // the page with its refusal.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && g_str_has_prefix(uri, own.c_str()) &&
      !is_ipc_address(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Without the user-gesture test, a script could make the desktop open addresses by itself.
  if (uri && is_external_address(uri) && webkit_navigation_action_is_user_gesture(action)) {
    if (auto opened = open_in_default_app(uri); !opened) g_warning("cannot open %s: %s", uri, opened.error().c_str());
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && is_external_address(uri)) {
    if (auto opened = open_in_default_app(uri); !opened) g_warning("cannot open %s: %s", uri, opened.error().c_str());
  }
  // Returning no widget means WebKit opens no new view, whatever the address was.
  return nullptr;
}

}  // namespace

void connect_navigation(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace velq
