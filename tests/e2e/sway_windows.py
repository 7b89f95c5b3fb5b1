#!/usr/bin/python3
"""The windows as sway tells of them, through its IPC socket ($SWAYSOCK).

Usage:
  sway_windows.py tree
      One line for every window, in the tree's order:
        APP_ID FOCUSED URGENT VISIBLE FLOATING X Y WIDTH HEIGHT DRAWN_WIDTH DRAWN_HEIGHT
      FOCUSED, URGENT and VISIBLE are 1 or 0; FLOATING is "floating" or
      "tiled"; X Y WIDTH HEIGHT are the window's place on the screen as sway
      lays it out, DRAWN_WIDTH DRAWN_HEIGHT the size that the client last
      drew it at (its window geometry), which catches up with a new layout
      once the client has answered it.
  sway_windows.py events
      Subscribes to the window events and prints "subscribed" once sway has
      taken the subscription, then one line an event: CHANGE APP_ID
      (CHANGE is new, close, focus, title, floating, urgent, move, ...),
      until sway or the reader goes.
"""
import json
import os
import socket
import struct
import sys

MAGIC = b"i3-ipc"
GET_TREE = 4
SUBSCRIBE = 2


class Ipc:
    def __init__(self):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(os.environ["SWAYSOCK"])

    def send(self, kind, payload=b""):
        self.sock.sendall(MAGIC + struct.pack("=II", len(payload), kind) + payload)

    def receive(self):
        head = self.read(len(MAGIC) + 8)
        if not head.startswith(MAGIC):
            raise RuntimeError("not an i3-ipc message")
        length, kind = struct.unpack("=II", head[len(MAGIC):])
        return kind, json.loads(self.read(length))

    def read(self, size):
        data = b""
        while len(data) < size:
            chunk = self.sock.recv(size - len(data))
            if not chunk:
                raise EOFError
            data += chunk
        return data


def views(node):
    if node.get("type") in ("con", "floating_con") and not node.get("nodes") and node.get("pid"):
        yield node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from views(child)


def tree():
    ipc = Ipc()
    ipc.send(GET_TREE)
    _, root = ipc.receive()
    for view in views(root):
        rect, drawn = view["rect"], view["geometry"]
        print(view.get("app_id") or "-", int(view["focused"]), int(view["urgent"]), int(bool(view.get("visible"))),
              "floating" if view["type"] == "floating_con" else "tiled",
              rect["x"], rect["y"], rect["width"], rect["height"], drawn["width"], drawn["height"])
    return 0


def events():
    ipc = Ipc()
    ipc.send(SUBSCRIBE, b'["window"]')
    _, reply = ipc.receive()
    if not reply.get("success"):
        print("sway refused the subscription", file=sys.stderr)
        return 1
    print("subscribed", flush=True)
    try:
        while True:
            _, event = ipc.receive()
            print(event.get("change", "-"), event.get("container", {}).get("app_id") or "-", flush=True)
    except (EOFError, BrokenPipeError):
        return 0


def main(argv):
    if len(argv) == 2 and argv[1] == "tree":
        return tree()
    if len(argv) == 2 and argv[1] == "events":
        return events()
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
