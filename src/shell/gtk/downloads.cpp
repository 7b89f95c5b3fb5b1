// Downloads of a web view: where one goes is asked of the view's download
// callback before any byte is written, and its end is reported once.
#include <system_error>

#include "shell/gtk/web_engine_impl.h"

namespace tessaly::shell::internal {
namespace {

// What the backend remembers of one download between WebKit's signals. The
// view is looked up again each time: its window may be gone by then.
struct DownloadState {
  GtkBackend* backend = nullptr;
  WebViewId view = 0;
  std::string url;
  bool cancelled = false;  // the callback refused it: nothing more to report
  bool reported = false;
};

std::function<bool(DownloadEvent&)>* callbackOf(DownloadState& state) {
  auto view = state.backend->view(state.view);
  if (!view || !(*view)->callbacks.download) return nullptr;
  return &(*view)->callbacks.download;
}

// The path WebKit would pick by itself: the suggested name in the user's
// download folder (or home when there is none).
std::optional<std::filesystem::path> proposedDestination(const char* suggestedName) {
  if (suggestedName == nullptr || *suggestedName == '\0') return std::nullopt;
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (folder == nullptr || *folder == '\0') folder = g_get_home_dir();
  return std::filesystem::path(folder) / suggestedName;
}

gboolean onDecideDestination(WebKitDownload* download, const char* suggestedName, gpointer data) {
  auto& state = *static_cast<DownloadState*>(data);
  auto* callback = callbackOf(state);
  if (callback == nullptr) return FALSE;
  DownloadEvent event;
  event.kind = DownloadEvent::Kind::Requested;
  event.url = state.url;
  event.destination = proposedDestination(suggestedName);
  if (!(*callback)(event)) {
    state.cancelled = true;
    webkit_download_cancel(download);
    return TRUE;
  }
  if (!event.destination) return FALSE;  // WebKit's own choice
  std::error_code error;
  std::filesystem::path destination = std::filesystem::absolute(*event.destination, error);
  if (error) destination = *event.destination;
  // The callback's path is final: the callback has claimed the name (the
  // empty file it made there is its own), or means to replace the file.
  webkit_download_set_allow_overwrite(download, TRUE);
  // Since the 4.1 API (WebKitGTK 2.40) the destination is a path, no
  // longer a file URI.
  webkit_download_set_destination(download, destination.c_str());
  return TRUE;
}

void report(WebKitDownload* download, DownloadState& state, bool success) {
  if (state.cancelled || state.reported) return;
  state.reported = true;
  auto* callback = callbackOf(state);
  if (callback == nullptr) return;
  DownloadEvent event;
  event.kind = DownloadEvent::Kind::Finished;
  event.url = state.url;
  event.success = success;
  if (const char* destination = webkit_download_get_destination(download)) {
    event.destination = pathFromDestination(destination);
  }
  (*callback)(event);
}

// WebKit emits "failed" and then "finished" for a failed download; the
// failure is the one reported.
void onFailed(WebKitDownload* download, GError*, gpointer data) {
  report(download, *static_cast<DownloadState*>(data), false);
}

void onFinished(WebKitDownload* download, gpointer data) {
  report(download, *static_cast<DownloadState*>(data), true);
}

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* backend = static_cast<GtkBackend*>(data);
  // Downloads that no web view of ours started are left to WebKit.
  GtkView* view = backend->viewOf(webkit_download_get_web_view(download));
  if (view == nullptr) return;
  auto* state = new DownloadState{backend, view->id, {}, false, false};
  if (WebKitURIRequest* request = webkit_download_get_request(download)) {
    if (const char* uri = webkit_uri_request_get_uri(request)) state->url = uri;
  }
  g_object_set_data_full(G_OBJECT(download), "tessaly-download", state,
                         [](gpointer gone) { delete static_cast<DownloadState*>(gone); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), state);
  g_signal_connect(download, "failed", G_CALLBACK(onFailed), state);
  g_signal_connect(download, "finished", G_CALLBACK(onFinished), state);
}

}  // namespace

void connectDownloads(WebKitWebContext* context, GtkBackend* backend) {
  g_signal_connect(context, "download-started", G_CALLBACK(onDownloadStarted), backend);
}

std::filesystem::path pathFromDestination(const char* destination) {
  if (g_str_has_prefix(destination, "file:")) {
    if (char* path = g_filename_from_uri(destination, nullptr, nullptr)) {
      std::filesystem::path result(path);
      g_free(path);
      return result;
    }
  }
  return std::filesystem::path(destination);
}

}  // namespace tessaly::shell::internal
