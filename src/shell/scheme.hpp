#pragma once
// The page's own scheme: "velq://localhost/ipc/<command>" reaches the IPC endpoint, every other
// path is an asset of the page.
#include <span>

#include <webkit2/webkit2.h>

#include "shell/assets.hpp"
#include "shell/ipc_endpoint.hpp"

namespace velq {

inline constexpr const char* kAppScheme = "velq";
inline constexpr const char* kAppOrigin = "velq://localhost";
// The path under which the IPC endpoint answers.
inline constexpr const char* kIpcPath = "/ipc/";

// True when `uri` names the IPC endpoint.
bool is_ipc_address(const char* uri);

// True when `view` is `own_view` and shows our page.
bool shows_own_page(WebKitWebView* view, WebKitWebView* own_view);

// Answers a request of the scheme: the IPC endpoint or an asset. Main thread.
void answer_scheme_request(WebKitURISchemeRequest* request, WebKitWebView* own_view, const IpcEndpoint& ipc,
                           std::span<const EmbeddedAsset> assets);

}  // namespace velq
