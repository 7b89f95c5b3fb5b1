// A tray menu exported over the dbusmenu protocol (com.canonical.dbusmenu,
// version 3), which desktop panels read to draw the menu of a
// StatusNotifierItem themselves and through which they report clicks.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "shell/gtk/glib_ptr.h"
#include "shell/menu.h"

namespace tessaly::shell::internal {

class DbusMenu {
 public:
  using Clicked = std::function<void(const std::string& itemId)>;

  // Exports `menu` at `path` on `connection`. `clicked` is told, on the
  // thread that runs the main loop, of a click on an enabled item.
  static Result<std::unique_ptr<DbusMenu>> exportAt(GDBusConnection* connection, const std::string& path,
                                                    const Menu& menu, Clicked clicked);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  // Replaces the menu and tells the panels: a new layout revision, and the
  // changed properties of the items that stay.
  void setMenu(const Menu& menu);

 private:
  // One item as the protocol numbers it. The root has id 0; an item keeps
  // its number across menu changes as long as its program id stays, so that
  // a click on a menu drawn just before a change still means that item.
  struct Entry {
    gint32 id = 0;
    MenuItem item;
  };

  DbusMenu() = default;
  void build(const Menu& menu);
  const Entry* find(gint32 id) const;
  GVariant* properties(gint32 id, const std::vector<std::string>& names) const;
  GVariant* layout(gint32 parent, gint32 depth, const std::vector<std::string>& names) const;

  // The protocol's methods, each answering its call; onMethodCall picks
  // one by name.
  void getLayout(GVariant* parameters, GDBusMethodInvocation* invocation);
  void getGroupProperties(GVariant* parameters, GDBusMethodInvocation* invocation);
  void getProperty(GVariant* parameters, GDBusMethodInvocation* invocation);
  void event(GVariant* parameters, GDBusMethodInvocation* invocation);
  void eventGroup(GVariant* parameters, GDBusMethodInvocation* invocation);
  void aboutToShow(GVariant* parameters, GDBusMethodInvocation* invocation);
  void aboutToShowGroup(GVariant* parameters, GDBusMethodInvocation* invocation);
  // Events sorted into the ids no item has and the program ids of the
  // items clicked.
  struct Sorted {
    std::vector<gint32> unknown;
    std::vector<std::string> clicks;
  };
  Sorted sortEvents(const std::vector<std::pair<gint32, std::string>>& events) const;

  static void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);
  static GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                 GError**, gpointer data);

  GDBusConnection* connection_ = nullptr;
  std::string path_;
  guint registration_ = 0;
  Clicked clicked_;
  std::vector<Entry> entries_;
  std::map<std::string, gint32> numbers_;  // program id -> protocol id
  gint32 nextNumber_ = 1;
  guint32 revision_ = 1;
};

}  // namespace tessaly::shell::internal
