// The GLib main loop as the shell sees it: start-up, the run until quit,
// tasks posted from any thread, and the termination signals that become
// exit requests.
#include <glib-unix.h>

#include <csignal>

#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/gtk_backend_impl.h"
#include "shell/gtk/session_end.h"
#include "shell/gtk/single_instance.h"
#include "shell/gtk/start_work.h"
#include "shell/gtk/tray_sni.h"

namespace tessaly::shell {

std::unique_ptr<Backend> makeGtkBackend(std::vector<std::string> args, EngineSource engine) {
  return std::make_unique<internal::GtkBackend>(std::move(args), engine);
}

namespace internal {

GtkBackend::GtkBackend(std::vector<std::string> args, EngineSource engineSource)
    : args_(std::move(args)), engineSource_(engineSource) {}

bool isPlainName(const std::string& name) {
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

GtkBackend::~GtkBackend() {
  sessionEnd_.reset();
  trays_.clear();
  instance_.reset();
  for (guint source : sources_) g_source_remove(source);
  if (readySource_ != 0) g_source_remove(readySource_);
  if (lateStartSource_ != 0) g_source_remove(lateStartSource_);
  // Windows still open go without reporting: whoever listened is going too.
  for (auto& [id, view] : views_) {
    if (view->engineSource != 0) g_source_remove(view->engineSource);
    if (view->webView != nullptr) g_signal_handlers_disconnect_by_data(view->webView, view.get());
    g_signal_handlers_disconnect_by_data(view->window, view.get());
    gtk_widget_destroy(view->window);
    if (view->background != nullptr) g_object_unref(view->background);
  }
  views_.clear();
  for (auto& [directory, context] : contexts_) {
    g_signal_handlers_disconnect_by_data(context, this);
    g_object_unref(context);
  }
}

Result<void> GtkBackend::start(const BackendSetup& setup, LoopHooks hooks) {
  if (started_) return fail("start: already started");
  // The identifier names files of the program's own (the autostart entry, the
  // instance socket).
  if (!isPlainName(setup.identifier)) return fail("start: the identifier is not a plain name: " + setup.identifier);
  // GTK takes the command line as C strings and may remove its own options.
  std::vector<std::string> args = args_.empty() ? std::vector<std::string>{"tessaly"} : args_;
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  char** argvPointer = argv.data();
  setProgramName(setup);
  launchActivationToken_ = takeLaunchActivationToken();
  StartWork work = beginStartWork(setup.icon ? std::optional(setup.icon->png) : std::nullopt);
  if (!gtk_init_check(&argc, &argvPointer)) return fail("gtk init: cannot open display");
  useLaunchActivationToken(launchActivationToken_);
  setProgramClass(setup);
  fontconfigRead_.emplace(std::move(work.fonts));
  iconAnswer_ = std::move(work.icon);
  trayPixmapsAnswer_ = std::move(work.trayPixmaps);

  setup_ = setup;
  hooks_ = std::move(hooks);
  mainThread_ = std::this_thread::get_id();

  // Each delivery of a termination signal asks the program to end once; what
  // happens then is the shell's decision.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    sources_.push_back(g_unix_signal_add(
        signal,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<GtkBackend*>(data);
          if (self->hooks_.exitRequested) self->hooks_.exitRequested();
          return G_SOURCE_CONTINUE;
        },
        this));
  }
  // The watches that nothing on the screen waits for come once the first
  // web view is made (makeEngine), which for a window shown with a
  // placeholder is after its first frame; without one, a moment after the
  // start.
  lateStartSource_ = g_timeout_add(
      kFirstPaintWait,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<GtkBackend*>(data);
        self->lateStartSource_ = 0;
        self->startLateWatches();
        return G_SOURCE_REMOVE;
      },
      this);
  // Ready comes first on the loop's first iteration, ahead of any page or
  // window event that may already be pending.
  readySource_ = g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<GtkBackend*>(data);
        self->readySource_ = 0;
        if (self->hooks_.ready) self->hooks_.ready();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  started_ = true;
  return {};
}

void GtkBackend::startLateWatches() {
  if (lateStartDone_) return;
  lateStartDone_ = true;
  if (lateStartSource_ != 0) g_source_remove(lateStartSource_);
  lateStartSource_ = 0;
  // Logging out and shutting down ask the program to end, like a
  // termination signal, through the session's messengers. Until they are
  // there, a signal is how the session ends it.
  sessionEnd_ = std::make_unique<SessionEnd>(
      setup_.identifier, "Saving the sign-in before the session ends", [this] {
        if (hooks_.exitRequested) hooks_.exitRequested();
      });
  // Only a change of the network matters (a page that failed offline is
  // loaded again), and no page can have failed before the web view is made.
  if (hooks_.networkChanged) watchNetwork(hooks_.networkChanged);
}

void GtkBackend::ensureProductIcon() {
  // The worker's answer is there until it is taken, once.
  if (!setup_.icon || !iconAnswer_) return;
  auto prepared = iconAnswer_->receive(systemClock(), kStartWorkWait);
  iconAnswer_.reset();
  PreparedIcon icon = prepared ? std::move(*prepared) : prepareIcon(setup_.icon->png);
  icon_ = std::move(icon.picture);
  if (icon_) setDefaultWindowIcon(icon.windowSizes);
}

int GtkBackend::runLoop() {
  // The flag is checked around each blocking iteration and `quit` wakes the
  // context, so a quit from any thread at any moment is never lost.
  while (!quitRequested_.load()) g_main_context_iteration(nullptr, TRUE);
  {
    std::lock_guard lock(postMutex_);
    loopEnded_ = true;
  }
  // The program has done what it does at the end; a session that waits for
  // it may go on.
  if (sessionEnd_) sessionEnd_->loopEnded();
  // A start from now on finds no one listening and, once this process has
  // ended, takes over.
  instance_.reset();
  return status_.load();
}

void GtkBackend::quit(int status) {
  status_.store(status);
  quitRequested_.store(true);
  g_main_context_wakeup(nullptr);
}

bool GtkBackend::post(std::function<void()> task) {
  std::lock_guard lock(postMutex_);
  if (loopEnded_) return false;
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  // Attaching is thread-safe and wakes the loop when it waits.
  g_source_attach(source, nullptr);
  g_source_unref(source);
  return true;
}

bool GtkBackend::isMainThread() const { return mainThread_.load() == std::this_thread::get_id(); }

}  // namespace internal
}  // namespace tessaly::shell
