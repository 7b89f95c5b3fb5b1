/*
 * Exports a flat menu as a dbusmenu object on a D-Bus connection, so that a desktop's tray host
 * can draw it and report clicks. The menu is kept as numbered entries: the host speaks in numbers,
 * the application in item ids, and the entries translate between them. Replacing the menu refills
 * the entries, raises the revision and signals the host, which then asks again. Incoming calls go
 * through one dispatcher to their handlers, which answer from the entries. Clicks are answered
 * first and reported to the application afterwards.
 */
#include "shell/gtk/dbusmenu.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace tessaly::shell::internal {
namespace {

// Signals are sent under this name, so it must equal the interface name in the description below.
constexpr const char* kInterface = "com.canonical.dbusmenu";

// GDBus checks the arguments of incoming calls against these signatures before a handler sees
// them. The handlers' g_variant_get formats rely on that, so a signature and its format string
// have to change together.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

// Parsed on first use and kept for the life of the process. The returned pointer is borrowed from
// that node.
GDBusInterfaceInfo* interfaceInfo() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return node->interfaces[0];
}

// In dbusmenu labels an underscore marks the access key; a literal one is
// written twice.
std::string protocolLabel(const std::string& label) {
  std::string out;
  for (char c : label) {
    // "save_as" goes out as "save__as", so the host shows the underscore instead of making "a" the
    // access key.
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

// "&s" lends a pointer into the array without copying. The text is copied into the result, so the
// array may be released afterwards.
std::vector<std::string> stringList(GVariant* array) {
  std::vector<std::string> out;
  GVariantIter iter;
  const gchar* text = nullptr;
  g_variant_iter_init(&iter, array);
  while (g_variant_iter_next(&iter, "&s", &text)) out.emplace_back(text);
  return out;
}

std::vector<gint32> intList(GVariant* array) {
  std::vector<gint32> out;
  GVariantIter iter;
  gint32 value = 0;
  g_variant_iter_init(&iter, array);
  while (g_variant_iter_next(&iter, "i", &value)) out.push_back(value);
  return out;
}

// The properties of an item as name and value, in a fixed order; values are
// floating references.
std::vector<std::pair<std::string, GVariant*>> itemProperties(const MenuItem& item) {
  // A separator carries no label or enabled state, so the item's own are not sent.
  if (item.kind == MenuItem::Kind::Separator) {
    return {{"type", g_variant_new_string("separator")}, {"visible", g_variant_new_boolean(TRUE)}};
  }
  std::vector<std::pair<std::string, GVariant*>> out = {
      {"label", g_variant_new_string(protocolLabel(item.label).c_str())},
      {"enabled", g_variant_new_boolean(item.enabled ? TRUE : FALSE)},
      {"visible", g_variant_new_boolean(TRUE)},
  };
  // Only check items have toggle properties, which is why setMenu has to report them as removed
  // when an item stops being one.
  if (item.kind == MenuItem::Kind::Check) {
    out.emplace_back("toggle-type", g_variant_new_string("checkmark"));
    out.emplace_back("toggle-state", g_variant_new_int32(item.checked ? 1 : 0));
  }
  return out;
}

// The root, number 0, is not among the entries, so its properties are made here. They tell the
// host that it has children to show.
std::vector<std::pair<std::string, GVariant*>> rootProperties() {
  return {{"children-display", g_variant_new_string("submenu")}};
}

// Uses up the floating values it is given, whether or not they end up in the dictionary. An empty
// list of names selects everything; names the item does not have are ignored, so the dictionary
// may come out empty.
GVariant* toDictionary(std::vector<std::pair<std::string, GVariant*>> properties,
                       const std::vector<std::string>& names) {
  GVariantBuilder dictionary;
  g_variant_builder_init(&dictionary, G_VARIANT_TYPE("a{sv}"));
  for (auto& [name, value] : properties) {
    if (names.empty() || std::find(names.begin(), names.end(), name) != names.end()) {
      g_variant_builder_add(&dictionary, "{sv}", name.c_str(), value);
    } else {
      // The builder takes over the values it is given, but nobody owns a skipped one. Sinking and
      // then releasing it frees it.
      g_variant_unref(g_variant_ref_sink(value));
    }
  }
  return g_variant_builder_end(&dictionary);
}

// Works only on what it is passed and touches no DbusMenu, because the first click may already
// destroy the menu. Callers therefore pass local copies.
void runClicks(const DbusMenu::Clicked& clicked, const std::vector<std::string>& itemIds) {
  if (!clicked) return;
  for (const std::string& itemId : itemIds) clicked(itemId);
}

// Compares the fields itemProperties reads. A field added there must be added here too, or setMenu
// will not announce a change to it.
bool sameProperties(const MenuItem& a, const MenuItem& b) {
  return a.kind == b.kind && a.label == b.label && a.enabled == b.enabled && a.checked == b.checked;
}

}  // namespace

// The entries are built before the object is registered, so the first call already finds them.
// D-Bus gets a bare pointer to the object, which must therefore stay at its address; the
// unique_ptr sees to that.
Result<std::unique_ptr<DbusMenu>> DbusMenu::exportAt(GDBusConnection* connection, const std::string& path,
                                                     const Menu& menu, Clicked clicked) {
  std::unique_ptr<DbusMenu> exported(new DbusMenu());
  exported->connection_ = G_DBUS_CONNECTION(g_object_ref(connection));
  exported->path_ = path;
  exported->clicked_ = std::move(clicked);
  exported->build(menu);

  // The null stands where a property setter would go: the interface's properties are read-only.
  static const GDBusInterfaceVTable vtable = {&DbusMenu::onMethodCall, &DbusMenu::onGetProperty, nullptr, {}};
  OwnedError error;
  exported->registration_ = g_dbus_connection_register_object(connection, path.c_str(), interfaceInfo(), &vtable,
                                                              exported.get(), nullptr, error.out());
  // Zero means that registering failed. The destructor then skips unregistering and only releases
  // the connection.
  if (exported->registration_ == 0) return fail("menu: " + error.text("register object"));
  return exported;
}

// Unregistering comes first, as it needs the connection released on the next line.
DbusMenu::~DbusMenu() {
  if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
  g_object_unref(connection_);
}

// Numbers the items so that an id keeps its number from one menu to the next, even if it is absent
// in between, since numbers_ is not cleared. With nextNumber_ at 5, a new menu of open, separator,
// open, quit gets 5, 6, 7, 8. The same menu again gets 5, 9, 10, 8: the separator and the repeated
// id are numbered afresh.
void DbusMenu::build(const Menu& menu) {
  entries_.clear();
  std::vector<std::string> seen;
  for (const MenuItem& item : menu) {
    // The 0 is a placeholder, replaced in both branches below; in the protocol it is the root's
    // number.
    Entry entry{0, item};
    // Separators, items without an id and repeats of an id get a number of
    // their own; other items keep theirs.
    const bool keyed = item.kind != MenuItem::Kind::Separator && !item.id.empty() &&
                       std::find(seen.begin(), seen.end(), item.id) == seen.end();
    if (keyed) {
      seen.push_back(item.id);
      // For a known id this leaves the stored number alone and returns it; the counter moves only
      // when a new one was used.
      auto [found, inserted] = numbers_.try_emplace(item.id, nextNumber_);
      if (inserted) ++nextNumber_;
      entry.id = found->second;
    } else {
      entry.id = nextNumber_++;
    }
    entries_.push_back(std::move(entry));
  }
}

void DbusMenu::setMenu(const Menu& menu) {
  // build clears entries_, so the old ones are copied first to compare against.
  std::vector<Entry> before = entries_;
  build(menu);
  // Raised before any signal goes out, so a host that asks in response gets the new revision with
  // the new layout.
  ++revision_;

  GVariantBuilder updated;
  GVariantBuilder removed;
  g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
  g_variant_builder_init(&removed, G_VARIANT_TYPE("a(ias)"));
  bool changed = false;
  for (const Entry& now : entries_) {
    auto old = std::find_if(before.begin(), before.end(), [&](const Entry& e) { return e.id == now.id; });
    // Only items present both before and now are compared. New ones, and separators with their
    // fresh numbers, have no old entry and reach the host through the layout signal.
    if (old == before.end() || sameProperties(old->item, now.item)) continue;
    changed = true;
    // The empty list of names asks for all properties, not just the changed ones.
    g_variant_builder_add(&updated, "(i@a{sv})", now.id, toDictionary(itemProperties(now.item), {}));
    // A check item that became a plain one loses its toggle properties.
    if (old->item.kind == MenuItem::Kind::Check && now.item.kind != MenuItem::Kind::Check) {
      const gchar* gone[] = {"toggle-type", "toggle-state"};
      g_variant_builder_add(&removed, "(i@as)", now.id, g_variant_new_strv(gone, 2));
    }
  }
  GVariant* updatedValue = g_variant_builder_end(&updated);
  GVariant* removedValue = g_variant_builder_end(&removed);
  // Both builders have been closed either way, which leaves two floating values. Sending passes
  // them on to the signal; otherwise they are freed here.
  if (changed) {
    g_dbus_connection_emit_signal(connection_, nullptr, path_.c_str(), kInterface, "ItemsPropertiesUpdated",
                                  g_variant_new("(@a(ia{sv})@a(ias))", updatedValue, removedValue), nullptr);
  } else {
    g_variant_unref(g_variant_ref_sink(updatedValue));
    g_variant_unref(g_variant_ref_sink(removedValue));
  }
  // Sent on every call, even for an identical menu. Parent 0 says that the layout below the root
  // changed, and the null destination makes it a broadcast.
  g_dbus_connection_emit_signal(connection_, nullptr, path_.c_str(), kInterface, "LayoutUpdated",
                                g_variant_new("(ui)", revision_, 0), nullptr);
}

// The pointer goes stale when build next refills entries_, so it must not be kept across a click
// handler. Null when no entry has the number.
const DbusMenu::Entry* DbusMenu::find(gint32 id) const {
  for (const Entry& entry : entries_) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

// Null means only that there is no such item; a known item without the wanted names gives an empty
// dictionary. The result is floating, for the caller to pass on or sink.
GVariant* DbusMenu::properties(gint32 id, const std::vector<std::string>& names) const {
  if (id == 0) return toDictionary(rootProperties(), names);
  const Entry* entry = find(id);
  return entry != nullptr ? toDictionary(itemProperties(entry->item), names) : nullptr;
}

// The parent must be the root or a known item, which getLayout checks first, since an unknown one
// has no properties to pack. Depth 0 gives the parent without children. Any other depth, such as
// -1, 1 or 5, gives the same result, because there is just one level below the root.
GVariant* DbusMenu::layout(gint32 parent, gint32 depth, const std::vector<std::string>& names) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // The menu is flat: only the root has children.
  if (parent == 0 && depth != 0) {
    for (const Entry& entry : entries_) {
      // Each child is written in the same shape as its parent, so it needs a child list of its
      // own, here an empty one.
      GVariantBuilder none;
      g_variant_builder_init(&none, G_VARIANT_TYPE("av"));
      g_variant_builder_add(&children, "v",
                            g_variant_new("(i@a{sv}av)", entry.id, properties(entry.id, names), &none));
    }
  }
  return g_variant_new("(i@a{sv}av)", parent, properties(parent, names), &children);
}

void DbusMenu::getLayout(GVariant* parameters, GDBusMethodInvocation* invocation) {
  gint32 parent = 0;
  gint32 depth = 0;
  GVariant* names = nullptr;
  g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
  // "@as" handed over a reference. The temporary holder releases it at the end of this statement,
  // after the names have been copied.
  const std::vector<std::string> wanted = stringList(VariantPtr(names).get());
  if (parent != 0 && find(parent) == nullptr) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no item %d", parent);
    return;
  }
  // The revision travels with the layout, so the host can tell which LayoutUpdated signal this
  // answer covers.
  g_dbus_method_invocation_return_value(invocation,
                                        g_variant_new("(u@(ia{sv}av))", revision_, layout(parent, depth, wanted)));
}

void DbusMenu::getGroupProperties(GVariant* parameters, GDBusMethodInvocation* invocation) {
  GVariant* idsValue = nullptr;
  GVariant* namesValue = nullptr;
  g_variant_get(parameters, "(@ai@as)", &idsValue, &namesValue);
  std::vector<gint32> ids = intList(VariantPtr(idsValue).get());
  const std::vector<std::string> wanted = stringList(VariantPtr(namesValue).get());
  // No ids asks for every item.
  if (ids.empty()) {
    // The root has no entry, so it is not part of "every item"; a host has to name 0 to get its
    // properties.
    for (const Entry& entry : entries_) ids.push_back(entry.id);
  }
  GVariantBuilder out;
  g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
  for (gint32 id : ids) {
    // Unknown numbers are left out without an error: asking for 3 and 99 when only 3 exists
    // returns one pair.
    if (GVariant* props = properties(id, wanted)) g_variant_builder_add(&out, "(i@a{sv})", id, props);
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
}

void DbusMenu::getProperty(GVariant* parameters, GDBusMethodInvocation* invocation) {
  gint32 id = 0;
  const gchar* property = nullptr;
  // "&s" lends the name from the parameters, so it is not freed here.
  g_variant_get(parameters, "(i&s)", &id, &property);
  // The properties come floating; held, they go with the holder.
  VariantPtr props(properties(id, {property}));
  // Turns the floating reference into one the holder really owns, so that its release is matched.
  if (props) g_variant_ref_sink(props.get());
  // An unknown item gives no dictionary and an unknown property gives no value, so both end in the
  // one error below.
  VariantPtr value(props ? g_variant_lookup_value(props.get(), property, nullptr) : nullptr);
  if (!value) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "no property %s of item %d", property, id);
    return;
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value.get()));
}

// Sorts events into numbers nobody knows and clicks to carry out, changing nothing itself. Given
// (0, "opened"), (99, "clicked"), (4, "hovered") and (5, "clicked"), where 4 and 5 are enabled
// items and 99 does not exist, unknown holds 99 and clicks holds the id of item 5. Clicks on
// separators and disabled items are dropped without an error.
DbusMenu::Sorted DbusMenu::sortEvents(const std::vector<std::pair<gint32, std::string>>& events) const {
  Sorted sorted;
  for (const auto& [id, eventId] : events) {
    const Entry* entry = find(id);
    if (entry == nullptr && id != 0) {
      sorted.unknown.push_back(id);
      continue;
    }
    if (entry != nullptr && eventId == "clicked" && entry->item.kind != MenuItem::Kind::Separator &&
        entry->item.enabled) {
      // The application's id is copied as text, so it remains valid if a handler replaces the
      // entries.
      sorted.clicks.push_back(entry->item.id);
    }
  }
  return sorted;
}

// The clicks are carried out after the reply, and through a copy of the
// handler: a handler may change the menu or remove the tray icon altogether.
void DbusMenu::event(GVariant* parameters, GDBusMethodInvocation* invocation) {
  gint32 id = 0;
  const gchar* eventId = nullptr;
  // The two nulls skip the event's data and timestamp, which are not used.
  g_variant_get(parameters, "(i&svu)", &id, &eventId, nullptr, nullptr);
  const Sorted sorted = sortEvents({{id, eventId}});
  if (!sorted.unknown.empty()) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no item %d",
                                          sorted.unknown.front());
    return;
  }
  Clicked clicked = clicked_;
  g_dbus_method_invocation_return_value(invocation, nullptr);
  runClicks(clicked, sorted.clicks);
}

// Unlike a single event, an unknown number does not fail the call: it is listed in the reply and
// the remaining events still count.
void DbusMenu::eventGroup(GVariant* parameters, GDBusMethodInvocation* invocation) {
  std::vector<std::pair<gint32, std::string>> events;
  GVariantIter* iter = nullptr;
  g_variant_get(parameters, "(a(isvu))", &iter);
  gint32 id = 0;
  const gchar* eventId = nullptr;
  // The loop below releases this value itself before each next step and at its end, so it is not
  // released here. Leaving the loop early would require doing so.
  GVariant* eventData = nullptr;
  guint32 timestamp = 0;
  while (g_variant_iter_loop(iter, "(i&svu)", &id, &eventId, &eventData, &timestamp)) events.emplace_back(id, eventId);
  g_variant_iter_free(iter);
  Sorted sorted = sortEvents(events);
  Clicked clicked = clicked_;
  g_dbus_method_invocation_return_value(
      invocation, g_variant_new("(@ai)", g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, sorted.unknown.data(),
                                                                   sorted.unknown.size(), sizeof(gint32))));
  runClicks(clicked, sorted.clicks);
}

void DbusMenu::aboutToShow(GVariant* parameters, GDBusMethodInvocation* invocation) {
  gint32 id = 0;
  g_variant_get(parameters, "(i)", &id);
  // The root is a valid number but has no entry, so it is let through before the search.
  if (id != 0 && find(id) == nullptr) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no item %d", id);
    return;
  }
  // The menu is always up to date; nothing to rebuild before it shows.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
}

// Reports unknown numbers in the reply instead of failing, and lists no updates, for the same
// reason as aboutToShow.
void DbusMenu::aboutToShowGroup(GVariant* parameters, GDBusMethodInvocation* invocation) {
  GVariant* idsValue = nullptr;
  g_variant_get(parameters, "(@ai)", &idsValue);
  std::vector<gint32> unknown;
  for (gint32 id : intList(VariantPtr(idsValue).get())) {
    if (id != 0 && find(id) == nullptr) unknown.push_back(id);
  }
  // An empty array still needs its element type, or the reply would not match the declared
  // signature.
  GVariant* none = g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, nullptr, 0, sizeof(gint32));
  GVariant* errors = g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, unknown.data(), unknown.size(), sizeof(gint32));
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai@ai)", none, errors));
}

// The entry point GDBus calls for methods; data is the object that exportAt registered.
void DbusMenu::onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  using Handler = void (DbusMenu::*)(GVariant*, GDBusMethodInvocation*);
  // A new method needs a row here as well as its description in kIntrospection.
  static constexpr std::pair<std::string_view, Handler> kMethods[] = {
      {"GetLayout", &DbusMenu::getLayout},
      {"GetGroupProperties", &DbusMenu::getGroupProperties},
      {"GetProperty", &DbusMenu::getProperty},
      {"Event", &DbusMenu::event},
      {"EventGroup", &DbusMenu::eventGroup},
      {"AboutToShow", &DbusMenu::aboutToShow},
      {"AboutToShowGroup", &DbusMenu::aboutToShowGroup},
  };
  auto* self = static_cast<DbusMenu*>(data);
  for (const auto& [name, handler] : kMethods) {
    if (name == method) {
      (self->*handler)(parameters, invocation);
      // Nothing may touch self after the handler: a click can have destroyed the object by now.
      return;
    }
  }
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                        method);
}

// The answers are the same for all menus, so the object pointer is not needed. GDBus takes over
// the returned value; for an unknown name it expects null together with the error set.
GVariant* DbusMenu::onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                  GError** error, gpointer) {
  const std::string property = name;
  if (property == "Version") return g_variant_new_uint32(3);
  if (property == "TextDirection") return g_variant_new_string("ltr");
  if (property == "Status") return g_variant_new_string("normal");
  if (property == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

}  // namespace tessaly::shell::internal
