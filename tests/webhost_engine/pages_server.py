#!/usr/bin/python3
"""The web server of the web host's engine tests, on 127.0.0.1.

Usage: pages_server.py REQUEST_LOG
Prints the port it listens on, then serves until it is killed. Every
request's path is appended to REQUEST_LOG, one line each.

  /page.html, /frame.html  a page with the provider's toolbar, an iframe
                           and links; the frame has a toolbar of its own
  /home.html, /other.html  plain pages
  /rewrites.html           a page that writes its document anew once loaded
  /features.html           text to find and print, a text field, an
                           editable area, a print button and an element
                           that asks for fullscreen on the key "s"
  /files/<name>            <name> as an attachment
  /drop/<name>             an attachment whose connection is dropped
                           after the first kilobyte
  /pair/<name>             an attachment whose body is held back until a
                           second request for /pair/<name> has come, so
                           that two downloads of it are in flight at once
  /twins.html              a page whose two frames each load /pair/twin.bin
  /unasked.html            a page that, as it loads, asks for a mail
                           address and for outside pages in new windows
  /ask.html                a plain page for permission requests; with
                           ?frame=KIND an iframe of another site
                           (localhost) that asks for KIND
  /asker.html?KIND         asks for KIND (notifications, camera) and posts
                           the answer to its parent
  /framed.html             a page with a frame of another site (localhost)
                           that tries what a frame must not do: act on the
                           window (the chrome-action path, the program's
                           message channel) and switch the region
  /intruder.html?HOST      that frame; HOST is the other region's
                           application host
"""
import http.server
import socket
import sys
import threading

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
  window.__counts = {listeners: 0, observe: 0};
  const addListener = EventTarget.prototype.addEventListener;
  EventTarget.prototype.addEventListener = function (type, ...rest) {
    window.__counts.listeners++;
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


FEATURES = """<!doctype html>
<html><head><meta charset="utf-8"><title>Features</title></head><body>
<p id="text">Tessaly print check: <span id="a1">apple</span> one, <span id="a2">Apple</span> two,
<span id="a3">apple</span> three.</p>
<textarea id="field" rows="2" cols="30"></textarea>
<div id="editor" contenteditable="true" spellcheck="true"
     style="font: 28px sans-serif; width: 600px; min-height: 40px; border: 1px solid #888"></div>
<button id="print" onclick="print()">Print</button>
<div id="stage" style="width: 200px; height: 60px; background: #36c"></div>
<script>
  // Every key the page is given, and the Ctrl keys it keeps for itself
  // (listed in __claim).
  window.__keys = [];
  window.__claim = [];
  // The stage asks to fill the screen on the key "s"; the outcome is kept.
  document.addEventListener('keydown', e => {
    if (e.key === 's' && !e.ctrlKey) {
      document.getElementById('stage').requestFullscreen().then(
          () => { window.__fullscreen = 'entered'; }, e => { window.__fullscreen = e.name + ': ' + e.message; });
    }
    window.__keys.push((e.ctrlKey ? 'ctrl+' : '') + e.key);
    if (e.ctrlKey && window.__claim.includes(e.key)) e.preventDefault();
  });
</script>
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


FRAMED = """<!doctype html>
<html><head><meta charset="utf-8"><title>Framed</title></head><body>
<p id="text">Framed</p>
<script>
  window.__frameSays = [];
  window.addEventListener('message', e => window.__frameSays.push(String(e.data)));
  window.__pageSees = [typeof window.tessalyHost, typeof window.webkit].join(',');
  const frame = document.createElement('iframe');
  frame.id = 'intruder';
  frame.src = 'http://localhost:' + location.port + '/intruder.html' + location.search;
  document.body.appendChild(frame);
</script>
</body></html>
"""

INTRUDER = """<!doctype html>
<html><head><meta charset="utf-8"><title>Intruder</title></head><body>
<script>
  const tell = what => parent.postMessage(what, '*');
  const attempt = (name, act) => {
    try { act(); tell(name + ':went'); } catch (e) { tell(name + ':' + e.name); }
  };
  attempt('post', () => tessalyHost.post('minimize'));
  attempt('handler', () => window.webkit.messageHandlers.tessalyHost.postMessage('minimize'));
  attempt('open', () => window.open('/__kumulo_win_chrome__/maximize'));
  tell('done');
  // Last, the frame goes to the chrome-action path, then to the root of
  // the other region's application host.
  setTimeout(() => {
    const frame = document.createElement('iframe');
    frame.src = '/__kumulo_win_chrome__/close';
    document.body.appendChild(frame);
    setTimeout(() => {
      location.assign('http://' + location.search.slice(1) + ':' + location.port + '/');
    }, 200);
  }, 0);
</script>
</body></html>
"""


# A page that, once loaded, writes its whole document element anew, and
# the page scripts' styles go with the old children.
REWRITES = """<!doctype html>
<html><head><title>Rewrites</title></head><body><p>Rewrites itself</p>
<script>
  window.addEventListener('load', () => {
    window.__styleAtLoad = !!document.getElementById('kumulo-win-font-fix');
    document.documentElement.innerHTML = '<head><title>New</title></head><body><p id="text">new</p></body>';
    window.__styleAfterRewrite = !!document.getElementById('kumulo-win-font-fix');
  });
</script>
</body></html>
"""


def plain(title):
    return "<!doctype html><html><head><title>%s</title></head><body><p>%s</p></body></html>" % (title, title)


TWINS = """<!doctype html>
<html><body>
<iframe src="/pair/twin.bin"></iframe>
<iframe src="/pair/twin.bin"></iframe>
</body></html>
"""

UNASKED = """<!doctype html>
<html><body><p>Asks on its own</p>
<script>
  window.open('mailto:someone@elsewhere.test?subject=Hello&attach=/etc/passwd&attachment=%2Fetc%2Fshadow');
  for (let i = 0; i < 10; i++) window.open('http://localhost:' + location.port + '/outside.html?unasked=' + i);
</script>
</body></html>
"""

# Requests for each /pair/ path so far, and a condition to wait on them.
pairs = {}
pairs_changed = threading.Condition()

PAGES = {
    "/page.html": PAGE,
    "/rewrites.html": REWRITES,
    "/twins.html": TWINS,
    "/unasked.html": UNASKED,
    "/frame.html": FRAME,
    "/home.html": plain("Home"),
    "/features.html": FEATURES,
    "/other.html": plain("Other"),
    "/outside.html": plain("Outside"),
    "/ask.html": ASK,
    "/asker.html": ASKER,
    "/framed.html": FRAMED,
    "/intruder.html": INTRUDER,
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
        elif path.startswith("/pair/"):
            body = ("content of " + path[len("/pair/"):]).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Content-Disposition", "attachment")
            self.end_headers()
            self.wfile.write(body[:4])
            self.wfile.flush()
            with pairs_changed:
                pairs[path] = pairs.get(path, 0) + 1
                pairs_changed.notify_all()
                pairs_changed.wait_for(lambda: pairs[path] >= 2, timeout=60)
            self.wfile.write(body[4:])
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
