#!/usr/bin/python3
"""The program's toplevel windows as the Wayland compositor tells of them.

Usage: wayland_windows.py LOG TITLE APP_ID
LOG ("-": standard input) is the session's TESSALY_WAYLAND_PROTOCOL_LOG
(tests/desktop-session), or the part of it since the program started:
weston's protocol messages about xdg_toplevel objects, one a line, as
  [time][proto] client 0x55d1 rq xdg_toplevel@19.set_title("Tessaly")
  [time][proto] client 0x55d1 ev xdg_toplevel@19.configure(1920, 1080, array)

Prints one line for every toplevel with that title ("*": any) and app id,
oldest first:
  CLIENT STATE WIDTH HEIGHT MINIMIZE
CLIENT names the connection; STATE is "live" or "gone" (destroyed, which is
what hiding a window does on Wayland); WIDTH and HEIGHT are the size of the
compositor's last configure (0 0: the client chooses); MINIMIZE is 1 when the
client has asked to be minimized since the toplevel was made (the compositor
does not tell a client that it is minimized).
"""
import re
import sys

LINE = re.compile(r'\[proto\] client (\S+) (rq|ev) (?:xdg_surface@\d+\.get_toplevel\(new id xdg_toplevel@(\d+)\)'
                  r'|xdg_toplevel@(\d+)\.(\w+)\((.*)\))$')


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    path, title, app_id = argv[1:]
    windows = []  # every toplevel ever made, oldest first
    live = {}     # (client, object id) -> the live one
    with (open(0, errors="replace", closefd=False) if path == "-" else open(path, errors="replace")) as log:
        for line in log:
            m = LINE.search(line.rstrip("\n"))
            if not m:
                continue
            client, _, made, object_id, message, args = m.groups()
            if made:
                window = {"client": client, "live": True, "title": None, "app_id": None,
                          "size": (0, 0), "minimize": False}
                windows.append(window)
                live[(client, made)] = window
                continue
            window = live.get((client, object_id))
            if window is None:
                continue
            if message == "set_title":
                window["title"] = args.strip('"')
            elif message == "set_app_id":
                window["app_id"] = args.strip('"')
            elif message == "configure":
                width, height = (int(a) for a in args.split(",")[:2])
                window["size"] = (width, height)
            elif message == "set_minimized":
                window["minimize"] = True
            elif message == "destroy":
                window["live"] = False
                del live[(client, object_id)]
    for w in windows:
        if title in ("*", w["title"]) and w["app_id"] == app_id:
            print(w["client"], "live" if w["live"] else "gone", w["size"][0], w["size"][1], int(w["minimize"]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
