// What a page asks of the program beyond showing itself: permission
// requests and permission queries, its notifications, and a failed load of
// its top frame. The web view reports each to the view's callbacks; the
// answers come from above (the prompts are prompts.cpp's).
#include "shell/gtk/web_engine_impl.h"

namespace tessaly::shell::internal {
namespace {

std::string originOfUri(const char* uri) {
  if (uri == nullptr) return {};
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return {};
  std::string origin;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  if (scheme != nullptr && host != nullptr && *host != '\0') {
    origin = std::string(scheme) + "://" + host;
    if (g_uri_get_port(parsed) != -1) origin += ":" + std::to_string(g_uri_get_port(parsed));
  }
  g_uri_unref(parsed);
  return origin;
}

std::string pageOrigin(WebKitWebView* webView) { return originOfUri(webkit_web_view_get_uri(webView)); }

std::string originOf(WebKitSecurityOrigin* origin) {
  if (origin == nullptr) return {};
  const char* protocol = webkit_security_origin_get_protocol(origin);
  const char* host = webkit_security_origin_get_host(origin);
  if (protocol == nullptr || host == nullptr || *host == '\0') return {};
  std::string text = std::string(protocol) + "://" + host;
  if (webkit_security_origin_get_port(origin) != 0) text += ":" + std::to_string(webkit_security_origin_get_port(origin));
  return text;
}

// The kinds a request asks for; none for a request the program does not
// know (which is denied).
std::vector<PermissionKind> kindsOf(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return {PermissionKind::Notifications};
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) return {PermissionKind::ScreenCapture};
    std::vector<PermissionKind> kinds;
    if (webkit_user_media_permission_is_for_video_device(media)) kinds.push_back(PermissionKind::Camera);
    if (webkit_user_media_permission_is_for_audio_device(media)) kinds.push_back(PermissionKind::Microphone);
    return kinds;
  }
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return {PermissionKind::DeviceInfo};
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {PermissionKind::ClipboardRead};
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {PermissionKind::Location};
  if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return {PermissionKind::PointerLock};
  if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) return {PermissionKind::StorageAccess};
  if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) return {PermissionKind::ProtectedMedia};
  return {};
}

gboolean onPermissionRequest(WebKitWebView* webView, WebKitPermissionRequest* request, gpointer data) {
  auto* view = static_cast<GtkView*>(data);
  PermissionRequest asked;
  asked.kinds = kindsOf(request);
  asked.origin = pageOrigin(webView);
  if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) {
    // The frame that asks is of another site than the page; both are
    // named, as domains.
    auto* access = WEBKIT_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request);
    const char* requesting = webkit_website_data_access_permission_request_get_requesting_domain(access);
    const char* current = webkit_website_data_access_permission_request_get_current_domain(access);
    asked.origin = requesting != nullptr ? "https://" + std::string(requesting) : std::string();
    if (current != nullptr) asked.embedder = "https://" + std::string(current);
  }
  if (asked.kinds.empty() || asked.origin.empty() || !view->callbacks.permission) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  // The request is kept until it is answered, which may be after a prompt.
  g_object_ref(request);
  view->callbacks.permission(asked, [request](bool allow) {
    if (allow) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    g_object_unref(request);
  });
  return TRUE;
}

std::optional<PermissionKind> queriedKind(const char* name) {
  if (name == nullptr) return std::nullopt;
  const std::string_view text(name);
  if (text == "notifications" || text == "push") return PermissionKind::Notifications;
  if (text == "camera") return PermissionKind::Camera;
  if (text == "microphone") return PermissionKind::Microphone;
  if (text == "geolocation") return PermissionKind::Location;
  if (text == "clipboard-read") return PermissionKind::ClipboardRead;
  if (text == "storage-access") return PermissionKind::StorageAccess;
  return std::nullopt;
}

gboolean onQueryPermissionState(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer data) {
  auto* view = static_cast<GtkView*>(data);
  auto kind = queriedKind(webkit_permission_state_query_get_name(query));
  if (!kind || !view->callbacks.permissionQuery) return FALSE;  // the engine's own answer
  PermissionQuery asked{*kind, originOf(webkit_permission_state_query_get_security_origin(query))};
  switch (view->callbacks.permissionQuery(asked)) {
    case PermissionState::Granted:
      webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_GRANTED);
      break;
    case PermissionState::Denied:
      webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_DENIED);
      break;
    case PermissionState::Prompt:
      webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_PROMPT);
      break;
  }
  return TRUE;
}

// A page's notification, held while the page or the desktop may still act
// on it. The weak pointer clears when the engine lets it go.
struct HeldNotification {
  WebKitNotification* notification = nullptr;
  std::function<void()> closedByPage;
};

void onNotificationClosed(WebKitNotification*, gpointer data) {
  auto& held = *static_cast<std::shared_ptr<HeldNotification>*>(data);
  if (held->notification != nullptr) {
    // Let go after the signal: the closure goes with the object.
    g_idle_add([](gpointer gone) -> gboolean { g_object_unref(gone); return G_SOURCE_REMOVE; }, held->notification);
    held->notification = nullptr;
  }
  if (held->closedByPage) {
    auto closed = std::move(held->closedByPage);
    held->closedByPage = nullptr;
    closed();
  }
}

gboolean onShowNotification(WebKitWebView* webView, WebKitNotification* notification, gpointer data) {
  auto* view = static_cast<GtkView*>(data);
  // Handled either way: the engine would otherwise show it itself, without
  // the program's name and without bringing the window forward.
  if (!view->callbacks.notification) return TRUE;
  auto held = std::make_shared<HeldNotification>();
  // The engine lets go of the page's notification once it is reported; it
  // is held until the page closes it, so that a later click reaches it.
  held->notification = WEBKIT_NOTIFICATION(g_object_ref(notification));
  g_signal_connect_data(
      notification, "closed", G_CALLBACK(onNotificationClosed), new std::shared_ptr<HeldNotification>(held),
      [](gpointer closure, GClosure*) { delete static_cast<std::shared_ptr<HeldNotification>*>(closure); },
      G_CONNECT_DEFAULT);
  PageNotification page;
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  const char* uri = webkit_web_view_get_uri(webView);
  page.title = title != nullptr ? title : "";
  page.body = body != nullptr ? body : "";
  page.pageUrl = uri != nullptr ? uri : "";
  page.click = [held] {
    if (held->notification != nullptr) webkit_notification_clicked(held->notification);
  };
  page.onClose = [held](std::function<void()> closed) {
    if (held->notification == nullptr) {
      closed();
      return;
    }
    held->closedByPage = std::move(closed);
  };
  view->callbacks.notification(std::move(page));
  return TRUE;
}

LoadFailure::Kind failureKind(const GError* error) {
  if (error == nullptr) return LoadFailure::Kind::Other;
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    switch (error->code) {
      case WEBKIT_NETWORK_ERROR_CANCELLED:
        return LoadFailure::Kind::Cancelled;
      case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL:
      case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST:
        return LoadFailure::Kind::Other;
      default:
        return LoadFailure::Kind::Network;
    }
  }
  if (error->domain == WEBKIT_POLICY_ERROR) {
    // A download or a navigation the program cancelled ends the page's
    // load this way.
    return error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE ? LoadFailure::Kind::Cancelled
                                                                                     : LoadFailure::Kind::Other;
  }
  if (error->domain == WEBKIT_PLUGIN_ERROR || error->domain == WEBKIT_DOWNLOAD_ERROR ||
      error->domain == WEBKIT_JAVASCRIPT_ERROR) {
    return LoadFailure::Kind::Other;
  }
  if (error->domain == G_TLS_ERROR) return LoadFailure::Kind::Tls;
  if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) return LoadFailure::Kind::Cancelled;
  // Socket, resolver and HTTP transport errors.
  return LoadFailure::Kind::Network;
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failingUri, GError* error, gpointer data) {
  auto* view = static_cast<GtkView*>(data);
  if (!view->callbacks.loadFailed) return FALSE;
  LoadFailure failure{failureKind(error), failingUri != nullptr ? failingUri : "", errorText(error, "")};
  return view->callbacks.loadFailed(failure) ? TRUE : FALSE;
}

// An unanswered prompt when its dialog goes.
}  // namespace

void connectPageRequests(GtkView& view) {
  g_signal_connect(view.webView, "permission-request", G_CALLBACK(onPermissionRequest), &view);
  g_signal_connect(view.webView, "query-permission-state", G_CALLBACK(onQueryPermissionState), &view);
  g_signal_connect(view.webView, "show-notification", G_CALLBACK(onShowNotification), &view);
  g_signal_connect(view.webView, "load-failed", G_CALLBACK(onLoadFailed), &view);
}

void initializeNotificationPermissions(WebKitWebContext* context, GtkBackend* backend) {
  g_signal_connect(context, "initialize-notification-permissions",
                   G_CALLBACK(+[](WebKitWebContext* self, gpointer data) {
                     auto* owner = static_cast<GtkBackend*>(data);
                     GList* allowed = nullptr;
                     GList* denied = nullptr;
                     for (const auto& [origin, allow] : owner->notificationPermissionsOf(self)) {
                       WebKitSecurityOrigin* parsed = webkit_security_origin_new_for_uri(origin.c_str());
                       if (parsed == nullptr) continue;
                       if (allow) {
                         allowed = g_list_prepend(allowed, parsed);
                       } else {
                         denied = g_list_prepend(denied, parsed);
                       }
                     }
                     webkit_web_context_initialize_notification_permissions(self, allowed, denied);
                     g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
                     g_list_free_full(denied, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
                   }),
                   backend);
}

std::vector<std::pair<std::string, bool>> GtkBackend::notificationPermissionsOf(WebKitWebContext* context) {
  for (auto& [id, view] : views_) {
    if (view->webView != nullptr && webkit_web_view_get_context(view->webView) == context && view->callbacks.notificationPermissions) {
      return view->callbacks.notificationPermissions();
    }
  }
  return {};
}

}  // namespace tessaly::shell::internal
