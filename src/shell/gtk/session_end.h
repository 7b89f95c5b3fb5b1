// The end of the user's session (logging out, shutting down, restarting)
// as an exit request, so that the program saves what it must while the
// session still waits for it.
//
// Two messengers, each used where it is there:
//  - the system's login manager (org.freedesktop.login1 on the system bus,
//    systemd-logind or elogind), whatever the desktop: a delay inhibitor
//    taken at start holds a shutdown or restart back until this process
//    has ended, and PrepareForShutdown asks the program to end;
//  - the desktop's session manager over org.gnome.SessionManager on the
//    session bus (the one the toolkit's own session support speaks), which
//    also tells of a logout: EndSession asks the program to end, and the
//    program answers once its loop is over, so the session goes on only
//    after the save.
// A termination signal, which the session's end sends to what is left,
// remains an exit request as well (loop.cpp).
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/gtk/glib_ptr.h"

namespace tessaly::shell::internal {

class SessionEnd {
 public:
  // Starts listening; every part that finds no one to talk to stays quiet.
  // `exitRequested` is called on the main thread, once per request.
  SessionEnd(std::string applicationId, std::string reason, std::function<void()> exitRequested);
  ~SessionEnd();
  SessionEnd(const SessionEnd&) = delete;
  SessionEnd& operator=(const SessionEnd&) = delete;

  // The loop has ended and the program is about to: a session manager that
  // asked the program to end is told it may go on. The login manager's
  // inhibitor goes with the process.
  void loopEnded();

 private:
  void takeInhibitor();
  static void onSystemBus(GObject*, GAsyncResult*, gpointer);
  static void onInhibited(GObject*, GAsyncResult*, gpointer);
  static void onLoginSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                            gpointer);
  static void onSessionBus(GObject*, GAsyncResult*, gpointer);
  static void onRegistered(GObject*, GAsyncResult*, gpointer);
  static void onClientSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                             gpointer);
  void respond(bool synchronously);

  std::string applicationId_;
  std::string reason_;
  std::function<void()> exitRequested_;
  ObjectPtr<GCancellable> cancellable_;

  ObjectPtr<GDBusConnection> system_;
  guint shutdownSignal_ = 0;
  int inhibitor_ = -1;  // the delay inhibitor while held

  ObjectPtr<GDBusConnection> session_;
  std::string clientPath_;  // the session manager's object for this client
  guint clientSignal_ = 0;
  bool endPending_ = false;  // EndSession came and is not answered yet
};

}  // namespace tessaly::shell::internal
