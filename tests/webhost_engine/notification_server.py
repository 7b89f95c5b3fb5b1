#!/usr/bin/python3
"""A desktop notification server for the engine tests.

Usage: notification_server.py LOG [--markup] [--hold]
Owns org.freedesktop.Notifications on the session bus, prints "ready" once
it does, and appends each notification to LOG as a JSON object per line
(id, app name, icon, summary, body, actions, hint names, the desktop entry
hint and the width of the image it carries, 0 for none), and each
CloseNotification call as {"closed": id}. A test plays the user clicking a
notification through the extra method Invoke(id, action) of
org.tessaly.TestNotifications, which emits ActivationToken (the token
"notification-token-<id>"), ActionInvoked and then NotificationClosed
(reason 2, dismissed by the user) as a server of a Wayland desktop does.

  --markup  say that bodies are read as markup ("body-markup")
  --hold    log each notification but never answer the call, as a service
            that hangs
"""
import json
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="ActivationToken"><arg type="u"/><arg type="s"/></signal>
  </interface>
  <interface name="org.tessaly.TestNotifications">
    <method name="Invoke"><arg type="u" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>
"""

shown = 0
markup = "--markup" in sys.argv[2:]
hold = "--hold" in sys.argv[2:]
held = []
PATH = "/org/freedesktop/Notifications"
NAME = "org.freedesktop.Notifications"


def on_call(connection, sender, path, interface, method, parameters, invocation):
    global shown
    if method == "Notify":
        app_name, _replaces, icon, summary, body, actions, hints, _timeout = parameters.unpack()
        # The hint's name by the version of the notification rules the
        # client takes the server to follow.
        image = hints.get("image-data", hints.get("image_data", hints.get("icon_data")))
        shown += 1
        with open(sys.argv[1], "a") as log:
            log.write(json.dumps({"id": shown, "app": app_name, "icon": icon, "summary": summary, "body": body,
                                  "actions": actions, "hints": sorted(hints.keys()),
                                  "desktopEntry": hints.get("desktop-entry", ""),
                                  "imageWidth": image[0] if image else 0}) + "\n")
        if hold:
            held.append(invocation)
        else:
            invocation.return_value(GLib.Variant("(u)", (shown,)))
    elif method == "CloseNotification":
        (closed,) = parameters.unpack()
        with open(sys.argv[1], "a") as log:
            log.write(json.dumps({"closed": closed}) + "\n")
        connection.emit_signal(None, PATH, NAME, "NotificationClosed", GLib.Variant("(uu)", (closed, 3)))
        invocation.return_value(None)
    elif method == "Invoke":
        target, action = parameters.unpack()
        connection.emit_signal(None, PATH, NAME, "ActivationToken",
                               GLib.Variant("(us)", (target, "notification-token-%d" % target)))
        connection.emit_signal(None, PATH, NAME, "ActionInvoked", GLib.Variant("(us)", (target, action)))
        connection.emit_signal(None, PATH, NAME, "NotificationClosed", GLib.Variant("(uu)", (target, 2)))
        invocation.return_value(None)
    elif method == "GetCapabilities":
        capabilities = ["body", "actions", "body-markup"] if markup else ["body", "actions"]
        invocation.return_value(GLib.Variant("(as)", (capabilities,)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("Test notifications", "Tessaly", "1.0", "1.2")))
    else:
        invocation.return_value(None)


def on_bus(connection, _name):
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    for interface in node.interfaces:
        connection.register_object(PATH, interface, on_call, None, None)


def on_name(_connection, _name):
    print("ready", flush=True)


def on_lost(_connection, _name):
    print("name lost", flush=True)
    sys.exit(1)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                 on_bus, on_name, on_lost)
GLib.MainLoop().run()
