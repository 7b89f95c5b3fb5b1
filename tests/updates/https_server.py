"""A small HTTPS server for the updater tests, on 127.0.0.1 only.

Usage: https_server.py CERT KEY ROUTES LOG

Prints the port it listens on, then serves until its standard input closes
(so it never outlives the test that started it). Each request is answered
from ROUTES, a JSON object read anew for every request:

  {"/path?query": {"status": 200, "body": "text" | "body_file": "/file",
                   "headers": {"Location": "/other"},
                   "declared_length": 1000, "chunked": true}}

A path without a route gets 404. "declared_length" sends that Content-Length
while sending the body as it is, so a longer value makes a truncated
download. "chunked" sends the body in chunks without a Content-Length, so
the client cannot know its size before it arrives. Every request is appended to LOG as one JSON line with its path and
headers.
"""

import http.server
import json
import os
import ssl
import sys
import threading


def main():
    cert, key, routes_path, log_path = sys.argv[1:5]
    log_lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, format, *args):
            pass

        def do_GET(self):
            with log_lock, open(log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps({"path": self.path, "headers": dict(self.headers.items())}) + "\n")
            try:
                with open(routes_path, encoding="utf-8") as f:
                    routes = json.load(f) or {}
            except FileNotFoundError:
                routes = {}
            route = routes.get(self.path, {"status": 404, "body": "not found"})
            if "body_file" in route:
                with open(route["body_file"], "rb") as f:
                    body = f.read()
            else:
                body = route.get("body", "").encode("utf-8")
            status = route.get("status", 200)
            self.send_response(status)
            for name, value in route.get("headers", {}).items():
                self.send_header(name, value)
            try:
                self.send_body(status, route, body)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                pass  # the client stopped reading (an answer over its limit)
            self.close_connection = True

        def send_body(self, status, route, body):
            chunked = route.get("chunked", False)
            if chunked:
                self.send_header("Transfer-Encoding", "chunked")
            elif status != 204 and status != 304:
                self.send_header("Content-Length", str(route.get("declared_length", len(body))))
            self.send_header("Connection", "close")
            self.end_headers()
            if chunked:
                for at in range(0, len(body), 65536):
                    piece = body[at:at + 65536]
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.write(b"0\r\n\r\n")
            elif status != 204 and status != 304:
                self.wfile.write(body)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.daemon_threads = True

    def watch_stdin():
        sys.stdin.buffer.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
