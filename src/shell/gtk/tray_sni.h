// A tray icon as a StatusNotifierItem (org.kde.StatusNotifierItem) on the
// session bus, with its menu exported over dbusmenu. Desktop panels find it
// through the StatusNotifierWatcher, draw the icon and the menu themselves
// and call back for clicks.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "shell/backend.h"
#include "shell/gtk/dbusmenu.h"
#include "shell/gtk/glib_ptr.h"

namespace tessaly::shell::internal {

// One image of the icon: ARGB32 pixels, network byte order.
struct IconPixmap {
  int width = 0;
  int height = 0;
  std::string argb;
};

// The PNG decoded at its own size, and scaled down to the sizes panels
// commonly draw.
Result<std::vector<IconPixmap>> iconPixmaps(const Icon& icon);
// The same of a picture already decoded.
std::vector<IconPixmap> iconPixmaps(GdkPixbuf* picture);

class StatusNotifierItem {
 public:
  // Connects to the session bus with a connection of its own (so that
  // closing it takes the item off the bus at once), exports the item and its
  // menu, owns the name "org.kde.StatusNotifierItem-<pid>-<serial>" and
  // registers with the watcher whenever one is there. Tells the callbacks
  // whether a tray host is there to show the item, before it returns and
  // whenever that changes. `pixmaps` are the tray icon's images (iconPixmaps).
  static Result<std::unique_ptr<StatusNotifierItem>> create(const std::string& identifier, int serial,
                                                            const TraySpec& spec, std::vector<IconPixmap> pixmaps,
                                                            TrayCallbacks callbacks);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  void setMenu(const Menu& menu);
  // Visible: status "Active"; hidden: "Passive", which panels leave out.
  void setVisible(bool visible);

 private:
  StatusNotifierItem() = default;
  void registerWithWatcher();
  // Asks the watcher whether a host has registered with it.
  void queryHost();
  void reportHost(bool available);

  static void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);
  static GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                 GError** error, gpointer data);
  static void onWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data);
  static void onWatcherVanished(GDBusConnection*, const gchar*, gpointer data);
  static void onWatcherSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                              GVariant*, gpointer data);

  ObjectPtr<GDBusConnection> connection_;
  std::string busName_;
  std::string identifier_;
  std::string tooltip_;
  bool itemIsMenu_ = false;
  bool visible_ = true;
  std::vector<IconPixmap> pixmaps_;
  TrayCallbacks callbacks_;
  std::unique_ptr<DbusMenu> menu_;
  guint registration_ = 0;
  guint watcherWatch_ = 0;
  guint hostSignal_ = 0;
  bool hostAvailable_ = false;
  // The panel's token for the click that comes next; see onMethodCall.
  std::string activationToken_;
  ObjectPtr<GCancellable> cancellable_;  // the host queries still on their way
};

}  // namespace tessaly::shell::internal
