"""What the test's stand-ins for desktop services on D-Bus share: owning a
well-known name, and a main loop that reads commands from standard input,
one a line, and writes events and replies to standard output as one JSON
object a line. A stand-in ends when its standard input ends.
"""

import json
import os
import sys

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

_DO_NOT_QUEUE = 4
_PRIMARY_OWNER = 1


def say(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


def _bus_call(bus, method, parameters, reply_type):
    return bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                         parameters, GLib.VariantType(reply_type), Gio.DBusCallFlags.NONE, -1, None).unpack()[0]


def request_name(bus, name):
    """Whether the connection became the name's owner (never queued)."""
    return _bus_call(bus, "RequestName", GLib.Variant("(su)", (name, _DO_NOT_QUEUE)), "(u)") == _PRIMARY_OWNER


def release_name(bus, name):
    _bus_call(bus, "ReleaseName", GLib.Variant("(s)", (name,)), "(u)")


def name_has_owner(bus, name):
    return _bus_call(bus, "NameHasOwner", GLib.Variant("(s)", (name,)), "(b)")


def serve(handle_line):
    """Says "ready", then runs the main loop and hands each line of standard
    input, decoded, to handle_line until the input ends."""
    loop = GLib.MainLoop()
    pending = b""

    def on_input(channel, condition):
        nonlocal pending
        data = os.read(sys.stdin.fileno(), 65536) if condition & GLib.IOCondition.IN else b""
        if not data:
            loop.quit()
            return False
        pending += data
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            handle_line(line.decode())
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, on_input)
    say({"event": "ready"})
    loop.run()
