// The desktop's network as GIO's network monitor sees it.
#include "shell/gtk/gtk_backend_impl.h"

namespace tessaly::shell::internal {

void watchNetwork(std::function<void(bool)> changed) {
  GNetworkMonitor* monitor = g_network_monitor_get_default();
  auto* hook = new std::function<void(bool)>(std::move(changed));
  // Reported only when availability flips: the monitor also tells of every
  // route that comes and goes.
  auto* last = new bool(g_network_monitor_get_network_available(monitor) != FALSE);
  struct Watch {
    std::function<void(bool)>* hook;
    bool* last;
  };
  g_signal_connect_data(
      monitor, "network-changed", G_CALLBACK(+[](GNetworkMonitor*, gboolean available, gpointer data) {
        auto* watch = static_cast<Watch*>(data);
        const bool now = available != FALSE;
        if (now == *watch->last) return;
        *watch->last = now;
        if (*watch->hook) (*watch->hook)(now);
      }),
      new Watch{hook, last},
      [](gpointer closure, GClosure*) {
        auto* watch = static_cast<Watch*>(closure);
        delete watch->hook;
        delete watch->last;
        delete watch;
      },
      G_CONNECT_DEFAULT);
}

}  // namespace tessaly::shell::internal
