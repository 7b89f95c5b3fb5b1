#!/usr/bin/python3
"""A desktop panel for the tray tests, on the session bus of the test's session.

It can own org.kde.StatusNotifierWatcher (with a host, the panel itself,
or as a watcher that no host has registered with yet, until "register-host"
says one has), records the items that register
with it, reads an item's properties and its dbusmenu layout, calls the
item's and the menu's methods, and reports the signals they send and the
item leaving the bus.

Commands come on standard input, one JSON object per line, each with "cmd";
every command is answered by a line {"reply": <cmd>, ...} on standard output,
with "error" when it failed. Events are lines {"event": <name>, ...}:
"registered" (service, sender), "vanished" (name), "signal" (interface,
member, args). The panel ends when its standard input ends.
"""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from bus_stand_in import GLib, Gio, name_has_owner, release_name, request_name, say, serve  # noqa: E402

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


def plain(value):
    """A GVariant's unpacked value as JSON can hold it; bytes as hex."""
    if isinstance(value, GLib.Variant):
        value = value.unpack()
    if isinstance(value, (bytes, bytearray)):
        return value.hex()
    if isinstance(value, dict):
        return {key: plain(item) for key, item in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(item) for item in value]
    return value


class Panel:
    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
        self.registration = 0
        self.items = []
        self.item = None  # (bus name, object path) of the last registration
        self.host = True  # whether a host has registered with the watcher
        self.watches = {}

    # The watcher ---------------------------------------------------------

    def own(self, host=True):
        self.host = host
        self.registration = self.bus.register_object(
            WATCHER_PATH, self.node.interfaces[0], self.on_watcher_call, self.on_watcher_property, None)
        return {"owned": request_name(self.bus, WATCHER)}

    def release(self):
        release_name(self.bus, WATCHER)
        self.bus.unregister_object(self.registration)
        self.registration = 0
        return {}

    def register_host(self):
        self.host = True
        self.bus.emit_signal(None, WATCHER_PATH, WATCHER, "StatusNotifierHostRegistered", None)
        return {}

    def on_watcher_call(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            service = parameters.unpack()[0]
            if service.startswith("/"):
                name, item_path = sender, service
            else:
                name, item_path = service, "/StatusNotifierItem"
            self.item = (name, item_path)
            self.items.append(name + item_path)
            self.follow(name)
            invocation.return_value(None)
            connection.emit_signal(None, WATCHER_PATH, WATCHER, "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (name + item_path,)))
            say({"event": "registered", "service": service, "sender": sender})
        else:
            invocation.return_value(None)

    def on_watcher_property(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", self.items)
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", self.host)
        return GLib.Variant("i", 0)

    def follow(self, name):
        """Reports the item's signals, and its leaving the bus."""
        if name in self.watches:
            return
        for interface in (ITEM_INTERFACE, MENU_INTERFACE):
            self.bus.signal_subscribe(name, interface, None, None, None, Gio.DBusSignalFlags.NONE,
                                      self.on_signal, None)
        # The subscriptions go to the bus daemon without an answer; a call
        # after them returns once the daemon has them, so that a signal the
        # item sends as soon as it hears "registered" is not missed.
        self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
                           None, None, Gio.DBusCallFlags.NONE, -1, None)

        def vanished(connection, gone):
            say({"event": "vanished", "name": gone})

        self.watches[name] = Gio.bus_watch_name_on_connection(
            self.bus, name, Gio.BusNameWatcherFlags.NONE, None, vanished)

    def on_signal(self, connection, sender, path, interface, member, parameters, data):
        say({"event": "signal", "interface": interface, "member": member, "path": path,
                  "args": plain(parameters)})

    # Reading and clicking the item ---------------------------------------

    def call(self, path, interface, method, signature, args, reply_type=None):
        name, _ = self.item
        parameters = GLib.Variant(signature, tuple(args)) if signature else None
        reply = self.bus.call_sync(name, path, interface, method, parameters,
                                   GLib.VariantType(reply_type) if reply_type else None,
                                   Gio.DBusCallFlags.NONE, 5000, None)
        return plain(reply) if reply is not None else None

    def menu_path(self):
        name, path = self.item
        return self.call(path, "org.freedesktop.DBus.Properties", "Get", "(ss)", [ITEM_INTERFACE, "Menu"])[0]

    def properties(self):
        name, path = self.item
        values = self.call(path, "org.freedesktop.DBus.Properties", "GetAll", "(s)", [ITEM_INTERFACE])[0]
        return {"properties": values}

    def layout(self, names):
        path = self.menu_path()
        revision, root = self.call(path, MENU_INTERFACE, "GetLayout", "(iias)", [0, -1, names])
        version = self.call(path, "org.freedesktop.DBus.Properties", "Get", "(ss)", [MENU_INTERFACE, "Version"])[0]
        items = [{"id": child[0], "properties": child[1]} for child in root[2]]
        return {"revision": revision, "root": {"id": root[0], "properties": root[1]}, "items": items,
                "version": version}

    def item_call(self, method, signature, args):
        _, path = self.item
        return {"result": self.call(path, ITEM_INTERFACE, method, signature, args)}

    def menu_call(self, method, signature, args):
        return {"result": self.call(self.menu_path(), MENU_INTERFACE, method, signature, args)}

    def click(self, item):
        return {"result": self.call(self.menu_path(), MENU_INTERFACE, "Event", "(isvu)",
                                    [item, "clicked", GLib.Variant("i", 0), 0])}

    def event_group(self, events):
        group = [(item, name, GLib.Variant("i", 0), 0) for item, name in events]
        return {"result": self.call(self.menu_path(), MENU_INTERFACE, "EventGroup", "(a(isvu))", [group])}

    def has_owner(self, name):
        return {"has_owner": name_has_owner(self.bus, name)}

    # Commands ------------------------------------------------------------

    def handle(self, line):
        command = json.loads(line)
        cmd = command["cmd"]
        try:
            if cmd == "own":
                answer = self.own(command.get("host", True))
            elif cmd == "register-host":
                answer = self.register_host()
            elif cmd == "release":
                answer = self.release()
            elif cmd == "properties":
                answer = self.properties()
            elif cmd == "layout":
                answer = self.layout(command.get("names", []))
            elif cmd == "item-call":
                answer = self.item_call(command["method"], command.get("signature"), command.get("args", []))
            elif cmd == "menu-call":
                answer = self.menu_call(command["method"], command.get("signature"), command.get("args", []))
            elif cmd == "click":
                answer = self.click(command["id"])
            elif cmd == "event-group":
                answer = self.event_group(command["events"])
            elif cmd == "has-owner":
                answer = self.has_owner(command["name"])
            else:
                answer = {"error": "unknown command " + cmd}
        except GLib.Error as error:
            answer = {"error": error.message}
        answer["reply"] = cmd
        say(answer)

    def run(self):
        serve(self.handle)


if __name__ == "__main__":
    Panel().run()
