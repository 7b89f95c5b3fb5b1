#!/usr/bin/python3
"""A desktop notification server for the engine tests.

Usage: notification_server.py LOG
Owns org.freedesktop.Notifications on the session bus, prints "ready" once
it does, and appends each notification to LOG as a JSON object per line
(app name, summary, body, the application icon's name, the desktop entry
hint and the width of the image it carries, 0 for none).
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
  </interface>
</node>
"""

shown = 0


def on_call(connection, sender, path, interface, method, parameters, invocation):
    global shown
    if method == "Notify":
        app_name, _replaces, icon, summary, body, _actions, hints, _timeout = parameters.unpack()
        image = hints.get("image-data", hints.get("image_data"))
        with open(sys.argv[1], "a") as log:
            log.write(json.dumps({"app": app_name, "summary": summary, "body": body, "icon": icon,
                                  "desktopEntry": hints.get("desktop-entry", ""),
                                  "imageWidth": image[0] if image else 0}) + "\n")
        shown += 1
        invocation.return_value(GLib.Variant("(u)", (shown,)))
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["body"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("Test notifications", "Tessaly", "1.0", "1.2")))
    else:
        invocation.return_value(None)


def on_bus(connection, _name):
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    connection.register_object("/org/freedesktop/Notifications", node.interfaces[0], on_call, None, None)


def on_name(_connection, _name):
    print("ready", flush=True)


def on_lost(_connection, _name):
    print("name lost", flush=True)
    sys.exit(1)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                 on_bus, on_name, on_lost)
GLib.MainLoop().run()
