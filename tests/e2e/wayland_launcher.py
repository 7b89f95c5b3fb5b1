#!/usr/bin/python3
"""A launcher's window on Wayland: what a dock or an app grid does when it is
clicked to start a program.

Usage: wayland_launcher.py TITLE
Shows a GTK window titled TITLE (app id "launcher"). Each click on it asks
the compositor for an activation token, through GDK's launch context, the
way GLib's launchers get the one they put into XDG_ACTIVATION_TOKEN: a
token for that click (its serial) on this seat. Prints "token TOKEN" for
each click on standard output ("token -" when the display has no
activation protocol).
"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gio, GLib, Gtk  # noqa: E402


def on_press(window, event):
    if event.type != Gdk.EventType.BUTTON_PRESS:
        return False
    context = window.get_display().get_app_launch_context()
    context.set_timestamp(event.time)
    info = Gio.AppInfo.create_from_commandline("true", "launched", Gio.AppInfoCreateFlags.SUPPORTS_STARTUP_NOTIFICATION)
    token = context.get_startup_notify_id(info, [])
    print("token", token or "-", flush=True)
    return True


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    GLib.set_prgname("launcher")
    window = Gtk.Window(title=argv[1])
    window.set_default_size(400, 300)
    window.add_events(Gdk.EventMask.BUTTON_PRESS_MASK)
    window.connect("button-press-event", on_press)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
