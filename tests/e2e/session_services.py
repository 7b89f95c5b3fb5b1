#!/usr/bin/python3
"""Stand-ins for what tells a program that the user's session ends.

  session_services.py session-manager COOKIES NAME VALUE DOMAIN
      owns org.gnome.SessionManager on the session bus and registers clients;
      "end" sends the program's client QueryEndSession and then EndSession
      (other clients of the test session, such as the accessibility bus
      launcher, register too, before or after the program).
  session_services.py login1 ADDRESS COOKIES NAME VALUE DOMAIN
      owns org.freedesktop.login1 on the bus at ADDRESS (the test's system
      bus) and hands out inhibitors, each the write end of a pipe whose
      closing it notices; "end" sends PrepareForShutdown(true).

Commands come on standard input, one a line. Events go to standard output,
one JSON object a line: "ready"; "registered" (app_id, startup_id);
"inhibited" (what, who, why, mode); "query-answered" (ok); and, when the
session may go on ("responded" for EndSessionResponse after EndSession,
"released" when an inhibitor is closed), "saved": whether the cookie file
held the cookie NAME=VALUE on DOMAIN at that moment.
"""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from bus_stand_in import GLib, Gio, request_name, say, serve  # noqa: E402

# The program's application id, as it registers with the session manager.
PROGRAM_ID = "org.tessalyproject.tessaly"

SESSION_MANAGER_XML = """
<node>
  <interface name="org.gnome.SessionManager">
    <method name="RegisterClient">
      <arg name="app_id" type="s" direction="in"/>
      <arg name="client_startup_id" type="s" direction="in"/>
      <arg name="client_id" type="o" direction="out"/>
    </method>
  </interface>
</node>
"""

CLIENT_XML = """
<node>
  <interface name="org.gnome.SessionManager.ClientPrivate">
    <method name="EndSessionResponse">
      <arg name="is_ok" type="b" direction="in"/>
      <arg name="reason" type="s" direction="in"/>
    </method>
    <signal name="Stop"/>
    <signal name="QueryEndSession"><arg name="flags" type="u"/></signal>
    <signal name="EndSession"><arg name="flags" type="u"/></signal>
    <signal name="CancelEndSession"/>
  </interface>
</node>
"""

LOGIN_XML = """
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="Inhibit">
      <arg name="what" type="s" direction="in"/>
      <arg name="who" type="s" direction="in"/>
      <arg name="why" type="s" direction="in"/>
      <arg name="mode" type="s" direction="in"/>
      <arg name="pipe_fd" type="h" direction="out"/>
    </method>
    <signal name="PrepareForShutdown"><arg name="start" type="b"/></signal>
  </interface>
</node>
"""


class Services:
    def __init__(self, argv):
        self.kind = argv[1]
        rest = argv[2:]
        if self.kind == "login1":
            address, rest = rest[0], rest[1:]
            flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                     | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
            self.bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
        else:
            self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.cookies, self.name, self.value, self.domain = rest
        self.clients = []
        self.stage = None  # what the last "end" sent

    def saved(self):
        try:
            with open(self.cookies) as f:
                cookies = json.load(f)
        except (OSError, ValueError):
            return False
        return any(c.get("name") == self.name and c.get("value") == self.value and c.get("domain") == self.domain
                   for c in cookies)

    def own(self, name):
        if not request_name(self.bus, name):
            raise SystemExit("cannot own " + name)

    # The session manager ----------------------------------------------------

    def start_session_manager(self):
        node = Gio.DBusNodeInfo.new_for_xml(SESSION_MANAGER_XML)
        self.bus.register_object("/org/gnome/SessionManager", node.interfaces[0], self.on_manager_call, None, None)
        self.client_info = Gio.DBusNodeInfo.new_for_xml(CLIENT_XML).interfaces[0]
        self.own("org.gnome.SessionManager")

    def on_manager_call(self, connection, sender, path, interface, method, parameters, invocation):
        app_id, startup_id = parameters.unpack()
        client = "/org/gnome/SessionManager/Client%d" % (len(self.clients) + 1)
        self.bus.register_object(client, self.client_info, self.on_client_call, None, None)
        self.clients.append((sender, client, app_id))
        invocation.return_value(GLib.Variant("(o)", (client,)))
        say({"event": "registered", "app_id": app_id, "startup_id": startup_id})

    def on_client_call(self, connection, sender, path, interface, method, parameters, invocation):
        is_ok, reason = parameters.unpack()
        invocation.return_value(None)
        if self.stage == "query":
            say({"event": "query-answered", "ok": is_ok})
            self.stage = "end"
            self.emit_client("EndSession", GLib.Variant("(u)", (0,)))
        elif self.stage == "end":
            say({"event": "responded", "ok": is_ok, "saved": self.saved()})

    def emit_client(self, signal, parameters):
        sender, path, _ = next(c for c in reversed(self.clients) if c[2] == PROGRAM_ID)
        self.bus.emit_signal(sender, path, "org.gnome.SessionManager.ClientPrivate", signal, parameters)

    # The login manager ------------------------------------------------------

    def start_login1(self):
        node = Gio.DBusNodeInfo.new_for_xml(LOGIN_XML)
        self.bus.register_object("/org/freedesktop/login1", node.interfaces[0], self.on_login_call, None, None)
        self.own("org.freedesktop.login1")

    def on_login_call(self, connection, sender, path, interface, method, parameters, invocation):
        what, who, why, mode = parameters.unpack()
        read_end, write_end = os.pipe()
        fds = Gio.UnixFDList.new_from_array([write_end])
        invocation.return_value_with_unix_fd_list(GLib.Variant("(h)", (0,)), fds)
        GLib.io_add_watch(read_end, GLib.PRIORITY_DEFAULT, GLib.IOCondition.HUP | GLib.IOCondition.IN,
                          self.on_released)
        say({"event": "inhibited", "what": what, "who": who, "why": why, "mode": mode})

    def on_released(self, fd, condition):
        if os.read(fd, 1):
            return True
        os.close(fd)
        say({"event": "released", "saved": self.saved()})
        return False

    # Commands -----------------------------------------------------------------

    def handle(self, command):
        if command != "end":
            say({"event": "error", "what": "unknown command " + command})
        elif self.kind == "login1":
            self.bus.emit_signal(None, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                 "PrepareForShutdown", GLib.Variant("(b)", (True,)))
        elif not any(c[2] == PROGRAM_ID for c in self.clients):
            say({"event": "error", "what": "no client"})
        else:
            self.stage = "query"
            self.emit_client("QueryEndSession", GLib.Variant("(u)", (0,)))

    def run(self):
        if self.kind == "login1":
            self.start_login1()
        else:
            self.start_session_manager()
        serve(lambda line: self.handle(line.strip()))


if __name__ == "__main__":
    Services(sys.argv).run()
