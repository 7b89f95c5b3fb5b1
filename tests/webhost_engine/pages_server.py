#!/usr/bin/python3
"""The web server of the web host's engine tests, on 127.0.0.1.

Usage: pages_server.py REQUEST_LOG
Prints the port it listens on, then serves until it is killed. Every
request's path is appended to REQUEST_LOG, one line each.

  /page.html, /frame.html  a page with the provider's toolbar, an iframe
                           and links; the frame has a toolbar of its own
  /home.html, /other.html  plain pages
  /files/<name>            <name> as an attachment
  /drop/<name>             an attachment whose connection is dropped
                           after the first kilobyte
  /ask.html                a plain page for permission requests; with
                           ?frame=KIND an iframe of another site
                           (localhost) that asks for KIND
  /asker.html?KIND         asks for KIND (notifications, camera) and posts
                           the answer to its parent
"""
import http.server
import socket
import sys

PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Page</title>
<script>
  // What the page scripts have in place before the page itself is parsed,
  // and every write to the font fix's style from here on.
  window.__early = {
    chromeStyle: !!document.getElementById('kumulo-win-chrome-style'),
    fontFix: !!document.getElementById('kumulo-win-font-fix'),
    bar: !!document.getElementById('kumulo-win-chrome'),
  };
  window.__fontFixWrites = 0;
  const fontFixStyle = document.getElementById('kumulo-win-font-fix');
  if (fontFixStyle) {
    new MutationObserver(records => { window.__fontFixWrites += records.length; })
        .observe(fontFixStyle, {childList: true, characterData: true, subtree: true});
  }
</script>
<script>
  // Counts what the page scripts would add if they ran their set-up again.
  window.__counts = {domContentLoaded: 0, observe: 0};
  const addListener = EventTarget.prototype.addEventListener;
  EventTarget.prototype.addEventListener = function (type, ...rest) {
    if (type === 'DOMContentLoaded') window.__counts.domContentLoaded++;
    return addListener.call(this, type, ...rest);
  };
  const observe = MutationObserver.prototype.observe;
  MutationObserver.prototype.observe = function (...args) {
    window.__counts.observe++;
    return observe.apply(this, args);
  };
</script>
</head><body>
<header class="cloudos-toolbar app" id="toolbar"><div class="toolbar-view">Provider toolbar</div></header>
<p id="text">Page text</p>
<a id="outside" target="_blank">outside</a>
<iframe id="frame" src="/frame.html" style="width:400px;height:200px"></iframe>
<script>
  document.getElementById('outside').href = 'http://localhost:' + location.port + '/outside.html';
</script>
</body></html>
"""

FRAME = """<!doctype html>
<html><head><meta charset="utf-8"><title>Frame</title></head><body>
<div class="cw-toolbar" id="toolbar">Frame toolbar</div>
<p id="text">Frame text</p>
</body></html>
"""


ASK = """<!doctype html>
<html><head><meta charset="utf-8"><title>Ask</title></head><body>
<p id="text">Ask</p>
<script>
  window.__frameAnswers = [];
  window.addEventListener('message', e => window.__frameAnswers.push(String(e.data)));
  const kind = new URLSearchParams(location.search).get('frame');
  if (kind) {
    const frame = document.createElement('iframe');
    frame.src = 'http://localhost:' + location.port + '/asker.html?' + kind;
    document.body.appendChild(frame);
  }
</script>
</body></html>
"""

ASKER = """<!doctype html>
<html><head><meta charset="utf-8"><title>Asker</title></head><body>
<script>
  const kind = location.search.slice(1);
  const tell = answer => parent.postMessage(kind + ':' + answer, '*');
  if (kind === 'notifications') {
    Notification.requestPermission().then(tell, e => tell(e.name));
  } else if (kind === 'camera') {
    navigator.mediaDevices.getUserMedia({video: true}).then(() => tell('granted'), e => tell(e.name));
  }
</script>
</body></html>
"""


def plain(title):
    return "<!doctype html><html><head><title>%s</title></head><body><p>%s</p></body></html>" % (title, title)


PAGES = {
    "/page.html": PAGE,
    "/frame.html": FRAME,
    "/home.html": plain("Home"),
    "/other.html": plain("Other"),
    "/outside.html": plain("Outside"),
    "/ask.html": ASK,
    "/asker.html": ASKER,
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, status, content_type, body, extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        with open(sys.argv[1], "a") as log:
            log.write(self.path + "\n")
        path = self.path.split("?", 1)[0]
        if path in PAGES:
            self.send_body(200, "text/html; charset=utf-8", PAGES[path].encode())
        elif path.startswith("/files/"):
            name = path[len("/files/"):]
            self.send_body(200, "application/octet-stream", ("content of " + name).encode(),
                           [("Content-Disposition", "attachment")])
        elif path.startswith("/drop/"):
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", "1000000")
            self.send_header("Content-Disposition", "attachment")
            self.end_headers()
            self.wfile.write(b"x" * 1024)
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
        else:
            self.send_body(404, "text/plain", b"not found")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
