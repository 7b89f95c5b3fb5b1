#!/usr/bin/python3
"""A pointer for a headless wlroots compositor, through its virtual pointer
protocol (zwlr_virtual_pointer_manager_v1), spoken directly on the Wayland
socket: the compositor takes its events as it takes a mouse's, so a client
under it gets real wl_pointer events with real serials.

Usage: wayland_pointer.py
Reads one command a line from standard input and answers "ok" once the
compositor has handled it (a display roundtrip), or "error: ..." on a line
of its own:
  at X Y           move to X Y on the screen (absolute, in screen pixels)
  by DX DY         move by DX DY
  press | release  the left button
  end              unplug the pointer and end (so does the end of the input)
The one pointer lives as long as this process: the seat keeps its pointer
between commands, as with a mouse that stays plugged in.
Needs WAYLAND_DISPLAY (and XDG_RUNTIME_DIR); the screen is SCREEN_WIDTH x
SCREEN_HEIGHT (default 1920x1080).
"""
import os
import socket
import struct
import sys
import time

BTN_LEFT = 0x110


class Wayland:
    """Just enough of the wire protocol for requests without file descriptors."""

    def __init__(self):
        name = os.environ.get("WAYLAND_DISPLAY", "wayland-0")
        path = name if name.startswith("/") else os.path.join(os.environ["XDG_RUNTIME_DIR"], name)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.next_id = 2  # 1 is wl_display
        self.buffer = b""
        self.globals = {}  # interface -> (name, version)
        self.done = set()  # callbacks that fired

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def send(self, obj, opcode, fmt="", *args):
        body = b""
        for kind, value in zip(fmt, args):
            if kind in "uon":
                body += struct.pack("=I", value)
            elif kind == "i":
                body += struct.pack("=i", value)
            elif kind == "f":  # 24.8 fixed point
                body += struct.pack("=i", int(round(value * 256)))
            elif kind == "s":
                data = value.encode() + b"\0"
                body += struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)
        self.sock.sendall(struct.pack("=II", obj, ((8 + len(body)) << 16) | opcode) + body)

    def read_event(self):
        while len(self.buffer) < 8 or len(self.buffer) < (struct.unpack_from("=II", self.buffer)[1] >> 16):
            data = self.sock.recv(65536)
            if not data:
                raise RuntimeError("the compositor closed the connection")
            self.buffer += data
        obj, word = struct.unpack_from("=II", self.buffer)
        size = word >> 16
        body, self.buffer = self.buffer[8:size], self.buffer[size:]
        return obj, word & 0xFFFF, body

    @staticmethod
    def string(body, offset):
        length = struct.unpack_from("=I", body, offset)[0]
        text = body[offset + 4:offset + 4 + length - 1].decode()
        return text, offset + 4 + length + (-length % 4)

    def roundtrip(self):
        callback = self.new_id()
        self.send(1, 0, "n", callback)  # wl_display.sync
        while callback not in self.done:
            obj, opcode, body = self.read_event()
            if obj == 1 and opcode == 0:  # wl_display.error
                _, code = struct.unpack_from("=II", body)
                message, _ = self.string(body, 8)
                raise RuntimeError(f"protocol error {code}: {message}")
            if obj == self.registry and opcode == 0:  # wl_registry.global
                name = struct.unpack_from("=I", body)[0]
                interface, offset = self.string(body, 4)
                self.globals[interface] = (name, struct.unpack_from("=I", body, offset)[0])
            elif obj == callback and opcode == 0:  # wl_callback.done
                self.done.add(callback)

    def bind(self, interface, version):
        if interface not in self.globals:
            raise RuntimeError(f"the compositor has no {interface}")
        name, offered = self.globals[interface]
        obj = self.new_id()
        self.send(self.registry, 0, "usun", name, interface, min(version, offered), obj)
        return obj

    def connect(self):
        self.registry = self.new_id()
        self.send(1, 1, "n", self.registry)  # wl_display.get_registry
        self.roundtrip()


def main():
    width = int(os.environ.get("SCREEN_WIDTH", "1920"))
    height = int(os.environ.get("SCREEN_HEIGHT", "1080"))
    wl = Wayland()
    wl.connect()
    seat = wl.bind("wl_seat", 1)
    manager = wl.bind("zwlr_virtual_pointer_manager_v1", 1)
    pointer = wl.new_id()
    wl.send(manager, 0, "on", seat, pointer)  # create_virtual_pointer
    wl.roundtrip()
    print("ok", flush=True)
    start = time.monotonic()
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words == ["end"]:
            break
        ms = int((time.monotonic() - start) * 1000) & 0xFFFFFFFF
        try:
            if words[0] == "at" and len(words) == 3:
                wl.send(pointer, 1, "uuuuu", ms, int(words[1]), int(words[2]), width, height)
            elif words[0] == "by" and len(words) == 3:
                wl.send(pointer, 0, "uff", ms, float(words[1]), float(words[2]))
            elif words[0] in ("press", "release") and len(words) == 1:
                wl.send(pointer, 2, "uuu", ms, BTN_LEFT, 1 if words[0] == "press" else 0)
            else:
                print(f"error: not a command: {line.strip()}", flush=True)
                continue
            wl.send(pointer, 4)  # frame
            wl.roundtrip()
            print("ok", flush=True)
        except (ValueError, RuntimeError, OSError) as e:
            print(f"error: {e}", flush=True)
            return 1
    wl.send(pointer, 8)  # destroy
    wl.roundtrip()
    print("ok", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
