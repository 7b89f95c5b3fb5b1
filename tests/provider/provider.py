#!/usr/bin/python3
"""A stand-in for the provider's web services, for end-to-end tests.

One HTTPS server on 127.0.0.1 that answers for every host the build names
(the application hosts of both regions, the sign-in hosts, the cookie
domains and their "www." hosts, the release host), with a certificate for
all of them from a test authority made at start with the openssl CLI. It
serves what the program depends on: an application page with the provider's
top toolbar and font names, an iframe, links that open outside sites and
provider pages in new windows, a sign-in that sets the two auth cookies and
sends the window to the application root, a China-region site, downloads, a
sign-out page and the release manifest.

Every request is appended to DIR/requests.jsonl as one JSON object a line:
{"time", "host", "method", "path", "cookie"}; cookies handed out are
appended to DIR/issued.jsonl. Files that a test puts into DIR change the
answers: DIR/latest.json replaces the release manifest (each manifest answered
is appended to DIR/manifests.jsonl) and DIR/release/NAME is served as the
package /releases/download/NAME on the release host; with DIR/auto-signin
the signed-out application page opens the sign-in page in a new window by
itself once it has loaded, as the real site does; with DIR/bench-page the
application root is the benchmark page instead (see bench_page), shaped by
the JSON object the file may hold; /__bench/sign-in sets the session
cookie as the sign-in's last step does, for the benchmark's save latency.

Usage:
  provider.py hosts SETTINGS_H          print the host names, one a line
  provider.py serve SETTINGS_H DIR [--port N]
      makes DIR/ca.pem (the test authority), listens, then writes DIR/ready
"""
import html
import http.server
import json
import os
import re
import secrets
import socket
import socketserver
import ssl
import struct
import subprocess
import sys
import threading
import time
import urllib.parse


def read_settings(path):
    text = open(path, encoding="utf-8").read()

    def string(name):
        match = re.search(r"\b%s\s*=\s*((?:\"[^\"]*\"\s*)+);" % name, text)
        if not match:
            raise SystemExit("provider: %s not found in %s" % (name, path))
        return "".join(re.findall(r"\"([^\"]*)\"", match.group(1)))

    def array(name):
        match = re.search(r"\b%s\s*=\s*\{([^}]*)\}" % name, text)
        if not match:
            raise SystemExit("provider: %s not found in %s" % (name, path))
        return re.findall(r"\"([^\"]*)\"", match.group(1))

    settings = {
        "main_url": string("kMainUrl"),
        "global_app_host": string("kGlobalAppHost"),
        "china_app_host": string("kChinaAppHost"),
        "cookie_domains": array("kCookieDomains"),
        "sign_in_hosts": array("kSignInHosts"),
        "auth_cookie_names": array("kAuthCookieNames"),
        "system_font": string("kSystemFontAlias"),
        "emoji_font": string("kColorEmojiFontAlias"),
        "release_endpoint": string("kEndpoint"),
    }
    settings["release_host"] = urllib.parse.urlsplit(settings["release_endpoint"]).hostname
    settings["release_path"] = urllib.parse.urlsplit(settings["release_endpoint"]).path
    return settings


def hosts_of(settings):
    names = [settings["global_app_host"], settings["china_app_host"]]
    names += settings["sign_in_hosts"]
    for domain in settings["cookie_domains"]:
        names += [domain, "www." + domain]
    names.append(settings["release_host"])
    names.append(urllib.parse.urlsplit(settings["main_url"]).hostname)
    seen = []
    for name in names:
        if name and name not in seen:
            seen.append(name)
    return seen


def make_certificates(directory, hosts):
    """The test authority and one server certificate for every host."""
    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    ca_key, ca = os.path.join(directory, "ca.key"), os.path.join(directory, "ca.pem")
    key, csr, cert = (os.path.join(directory, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(directory, "server.ext")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca + ".tmp",
            "-days", "2", "-subj", "/CN=Tessaly test authority",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=" + hosts[0])
    with open(ext, "w") as out:
        out.write("basicConstraints=CA:FALSE\n")
        out.write("keyUsage=critical,digitalSignature,keyEncipherment\n")
        out.write("extendedKeyUsage=serverAuth\n")
        out.write("subjectAltName=" + ",".join("DNS:" + h for h in hosts) + "\n")
    openssl("x509", "-req", "-in", csr, "-CA", ca + ".tmp", "-CAkey", ca_key, "-CAcreateserial",
            "-out", cert, "-days", "2", "-extfile", ext)
    os.replace(ca + ".tmp", ca)
    return cert, key


class Provider:
    def __init__(self, settings, directory):
        self.s = settings
        self.dir = directory
        self.lock = threading.Lock()
        domains = settings["cookie_domains"]
        # The regions: cloud domain, company domain and application host.
        self.regions = {
            "global": {"cloud": domains[0], "company": domains[1], "app": settings["global_app_host"]},
            "china": {"cloud": domains[2], "company": domains[3], "app": settings["china_app_host"]},
        }
        # Which auth cookie each domain carries: the session token on the
        # cloud domain, the web-auth token on the company domain.
        self.session_cookie, self.webauth_cookie = self.pick_auth_names(settings["auth_cookie_names"])

    @staticmethod
    def pick_auth_names(names):
        session = next((n for n in names if "SESSION" in n.upper()), names[0])
        webauth = next((n for n in names if n != session), names[-1])
        return session, webauth

    def region_of(self, host):
        for name, region in self.regions.items():
            if host == region["app"] or host == region["cloud"] or host.endswith("." + region["cloud"]):
                return name, region
            if host == region["company"] or host.endswith("." + region["company"]):
                return name, region
        return "global", self.regions["global"]

    def record(self, name, entry):
        with self.lock, open(os.path.join(self.dir, name), "a") as out:
            out.write(json.dumps(entry) + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VeltraStandIn/1.0"

    def log_message(self, fmt, *args):  # the request log is the record
        pass

    @property
    def p(self):
        return self.server.provider

    def host(self):
        return (self.headers.get("Host") or "").split(":")[0].lower()

    def cookies(self):
        jar = {}
        for part in (self.headers.get("Cookie") or "").split(";"):
            if "=" in part:
                name, value = part.strip().split("=", 1)
                jar[name] = value
        return jar

    def do_GET(self):
        self.handle_any("GET")

    def do_HEAD(self):
        self.handle_any("HEAD")

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        self.handle_any("POST")

    def handle_any(self, method):
        host = self.host()
        if urllib.parse.urlsplit(self.path).path == "/__command":
            return self.page_command()
        self.p.record("requests.jsonl", {
            "time": time.time(), "host": host, "method": method, "path": self.path,
            "cookie": self.headers.get("Cookie"), "referer": self.headers.get("Referer")})
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        query = urllib.parse.parse_qs(url.query)
        s = self.p.s
        if host == s["release_host"]:
            return self.release(path)
        if host in s["sign_in_hosts"]:
            if path in ("/", "/signin") and method == "GET":
                return self.sign_in_page(host)
            if path == "/signin" and method == "POST":
                return self.sign_in(host)
            if path == "/signout":
                return self.sign_out(host)
        if path == "/__signin/complete":
            return self.sign_in_complete(host, query)
        if path.startswith("/__report"):
            return self.send(204, b"", "text/plain")
        if path == "/__bench/sign-in":
            _, region = self.p.region_of(host)
            token = secrets.token_hex(16)
            self.p.record("issued.jsonl", {"name": self.p.session_cookie, "value": token,
                                           "domain": region["cloud"], "region": "bench"})
            return self.send(204, b"", "text/plain",
                             [("Set-Cookie", self.auth_cookie(self.p.session_cookie, token, region["cloud"], "Lax"))])
        if path.startswith("/download/"):
            return self.download(path, method)
        if path == "/frame":
            return self.frame_page(host)
        if host in (r["app"] for r in self.p.regions.values()) or host in hosts_of(s):
            if path == "/" or path == "":
                return self.app_page(host)
            return self.plain_page(host, path)
        self.send(404, b"unknown host\n", "text/plain")

    # Answers.

    def send(self, status, body, content_type, headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def redirect(self, status, location, cookies=()):
        headers = [("Location", location)] + [("Set-Cookie", c) for c in cookies]
        self.send(status, b"", "text/plain", headers)

    def auth_cookie(self, name, value, domain, same_site, max_age=30 * 86400):
        return "%s=%s; Domain=%s; Path=/; Max-Age=%d; Secure; HttpOnly; SameSite=%s" % (
            name, value, domain, max_age, same_site)

    def page_commands(self):
        """The script that lets a test click in the page, while the test's
        "page-commands" file is in the stand-in's folder."""
        return PAGE_COMMANDS if os.path.exists(os.path.join(self.p.dir, "page-commands")) else ""

    def page_command(self):
        """Hands the test's pending command (a CSS selector) to the page
        that asks first, once; not logged, as the page asks all the time."""
        path = os.path.join(self.p.dir, "command")
        with self.p.lock:
            try:
                with open(path, "rb") as f:
                    command = f.read()
                os.unlink(path)
            except FileNotFoundError:
                command = b""
        self.send(200, command, "text/plain; charset=utf-8", [("Cache-Control", "no-store")])

    def sign_in_page(self, host):
        body = SIGN_IN_PAGE % {"host": html.escape(host), "commands": self.page_commands()}
        self.send(200, body.encode(), "text/html; charset=utf-8")

    def sign_in(self, host):
        """The web-auth token on the company domain, then the cloud
        domain's own step for the session token, then the application root."""
        region_name, region = self.p.region_of(host)
        webauth, session = secrets.token_hex(16), secrets.token_hex(16)
        self.p.record("issued.jsonl", {"name": self.p.webauth_cookie, "value": webauth,
                                       "domain": region["company"], "region": region_name})
        self.p.record("issued.jsonl", {"name": self.p.session_cookie, "value": session,
                                       "domain": region["cloud"], "region": region_name})
        complete = "https://%s/__signin/complete?%s" % (region["app"], urllib.parse.urlencode({"token": session}))
        self.redirect(303, complete, [self.auth_cookie(self.p.webauth_cookie, webauth, region["company"], "None")])

    def sign_in_complete(self, host, query):
        _, region = self.p.region_of(host)
        token = (query.get("token") or [""])[0]
        if not re.fullmatch(r"[0-9a-f]{32}", token):
            return self.send(400, b"bad token\n", "text/plain")
        self.redirect(302, "https://%s/" % region["app"],
                      [self.auth_cookie(self.p.session_cookie, token, region["cloud"], "Lax")])

    def sign_out(self, host):
        _, region = self.p.region_of(host)
        expired = [self.auth_cookie(self.p.webauth_cookie, "", region["company"], "None", 0),
                   self.auth_cookie(self.p.session_cookie, "", region["cloud"], "Lax", 0)]
        self.redirect(302, "https://%s/" % region["app"], expired)

    def signed_in(self):
        return bool(self.cookies().get(self.p.session_cookie))

    def app_page(self, host):
        # While the test's "hold-root" file exists the answer waits (up to a
        # minute), so the window keeps showing what it had before.
        hold = os.path.join(self.p.dir, "hold-root")
        for _ in range(1200):
            if not os.path.exists(hold):
                break
            time.sleep(0.05)
        region_name, region = self.p.region_of(host)
        other = self.p.regions["china" if region_name == "global" else "global"]
        sign_in_host = next((h for h in self.p.s["sign_in_hosts"]
                             if h.endswith("." + region["company"]) and h.startswith("signin.")),
                            self.p.s["sign_in_hosts"][0])
        signed_in = self.signed_in()
        bench = os.path.join(self.p.dir, "bench-page")
        if os.path.exists(bench):
            with open(bench) as f:
                text = f.read().strip()
            return self.send(200, bench_page(signed_in, **(json.loads(text) if text else {})),
                             "text/html; charset=utf-8")
        body = APP_PAGE % {
            "region": region_name,
            "signed_in": "1" if signed_in else "0",
            "system_font": self.p.s["system_font"].replace('"', ""),
            "emoji_font": self.p.s["emoji_font"].replace('"', ""),
            "sign_in": ('<div class="tile" id="signin">Signed in</div>' if signed_in else
                        '<a class="tile" id="signin" target="_blank" href="https://%s/signin">Sign in</a>'
                        % sign_in_host),
            "other_app": other["app"],
            "company": region["company"],
            "commands": self.page_commands(),
            "auto_sign_in": ("'https://%s/signin'" % sign_in_host
                             if not signed_in and os.path.exists(os.path.join(self.p.dir, "auto-signin"))
                             else "null"),
        }
        self.send(200, body.encode(), "text/html; charset=utf-8")

    def frame_page(self, host):
        self.send(200, FRAME_PAGE.encode(), "text/html; charset=utf-8")

    def plain_page(self, host, path):
        body = PLAIN_PAGE % {"host": html.escape(host), "path": html.escape(path)}
        self.send(200, body.encode(), "text/html; charset=utf-8")

    def release(self, path):
        if path.startswith("/releases/download/"):
            return self.release_package(path[len("/releases/download/"):])
        if path != self.p.s["release_path"]:
            return self.send(404, b"not found\n", "text/plain")
        override = os.path.join(self.p.dir, "latest.json")
        if os.path.exists(override):
            body = open(override, "rb").read()
        else:
            # The version this build already has: no update.
            body = json.dumps({"version": "2.0.6", "notes": "", "pub_date": "2026-01-01T00:00:00Z",
                               "platforms": {}}).encode()
        self.send(200, body, "application/json")
        # Once answered: a test may change the manifest for the next check.
        self.p.record("manifests.jsonl", {"time": time.time(), "version": json.loads(body).get("version")})

    def release_package(self, name):
        """A package a test has put in DIR/release/, by its plain name."""
        file = os.path.join(self.p.dir, "release", name)
        if not name or name.startswith(".") or "/" in name or not os.path.isfile(file):
            return self.send(404, b"not found\n", "text/plain")
        with open(file, "rb") as package:
            self.send(200, package.read(), "application/octet-stream")

    def download(self, path, method):
        """/download/files/NAME: an attachment, named in the header when NAME
        has no percent escapes, by the URL alone when it has;
        /download/export/: an attachment with no name, at a URL ending in "/";
        /download/drop/NAME: a promised length the connection never delivers."""
        if path.startswith("/download/drop/"):
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Disposition", "attachment")
            self.send_header("Content-Length", str(1 << 20))
            self.end_headers()
            self.wfile.write(b"x" * 4096)
            self.wfile.flush()
            self.close_connection = True
            try:
                self.connection.shutdown(2)
            except OSError:
                pass
            return
        if path == "/download/export/":
            return self.send(200, b"id,value\n1,one\n", "text/csv", [("Content-Disposition", "attachment")])
        if path.startswith("/download/files/"):
            name = path[len("/download/files/"):]
            body = ("contents of %s\n" % urllib.parse.unquote(name)).encode()
            # A plain name is also given in the header; an escaped one only
            # in the URL.
            disposition = "attachment" if "%" in name else 'attachment; filename="%s"' % name
            return self.send(200, body, "application/octet-stream", [("Content-Disposition", disposition)])
        self.send(404, b"not found\n", "text/plain")


# A desktop without a pointer (the Wayland session's headless compositor has
# no input devices) cannot click: there the page clicks for the test. It
# asks the stand-in for the test's command, a CSS selector, reports whether
# the element is there (not what it was asked for, which may name what a
# test looks for in the request log) and clicks it, as a click with the primary button
# reaches it: the page's own handlers, then the default action (following a
# link, submitting a form). The click waits for the report's answer: a
# click that starts a navigation (a download among them) may cancel a report
# still on its way.
PAGE_COMMANDS = """<script>
(function poll() {
  fetch('/__command', {cache: 'no-store'}).then(function (answer) { return answer.text(); }).then(function (selector) {
    if (!selector) return;
    var element = document.querySelector(selector);
    return new Promise(function (reported) {
      var report = new Image();
      report.onload = report.onerror = reported;
      report.src = '/__report?tag=clicked&found=' + (element ? 1 : 0);
    }).then(function () { if (element) element.click(); });
  }).catch(function () {}).then(function () { setTimeout(poll, 200); });
})();
</script>"""

SIGN_IN_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Sign in - Veltra</title>
<style>
html,body{margin:0;height:100%%;background:#1e3a8a;color:#fff;font-family:sans-serif}
#continue{position:fixed;left:0;top:0;width:100%%;height:100%%;border:0;background:#1e3a8a;
  color:#fff;font-size:40px;cursor:pointer}
</style></head>
<body data-page="signin" data-host="%(host)s">
<form method="post" action="/signin"><button id="continue" type="submit">Continue to Veltra</button></form>
%(commands)s
<script>
addEventListener('load', function () {
  setTimeout(function () { new Image().src = '/__report?tag=signin'; }, 300);
});
</script>
</body></html>
"""

# The tiles sit in fixed places so that a test can click them: four a row,
# 260 x 180 pixels, from 20 pixels in and 80 pixels down.
APP_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Veltra</title>
<style>
html,body{margin:0;background:#2e7d32;color:#fff;font-family:"%(system_font)s",BlinkMacSystemFont,"SF Pro Text",sans-serif}
header.cloudos-toolbar{display:flex;align-items:center;height:64px;background:#d81b60;padding:0 16px}
header.cloudos-toolbar .toolbar-view{flex:1}
.emoji{font-family:"%(emoji_font)s"}
.tile{position:fixed;box-sizing:border-box;width:260px;height:180px;display:flex;align-items:center;
  justify-content:center;background:#1b5e20;color:#fff;font-size:22px;text-decoration:none}
#signin{left:20px;top:80px} #other-region{left:330px;top:80px} #outside{left:640px;top:80px}
#provider-window{left:950px;top:80px}
#dl-named{left:20px;top:290px} #dl-nameless{left:330px;top:290px} #dl-escaped{left:640px;top:290px}
#dl-drop{left:950px;top:290px}
#frame{position:fixed;left:20px;top:500px;width:600px;height:160px;border:0}
</style></head>
<body data-page="app" data-region="%(region)s" data-signed-in="%(signed_in)s">
<header class="cloudos-toolbar app"><div class="toolbar-view">Veltra <span class="emoji">&#x1F680;</span></div></header>
%(sign_in)s
<a class="tile" id="other-region" target="_blank" href="https://%(other_app)s/">Other region</a>
<a class="tile" id="outside" target="_blank" href="https://outside.example.org/welcome?from=veltra&amp;n=1">Outside site</a>
<a class="tile" id="provider-window" target="_blank" href="https://www.%(company)s/about">Veltra about</a>
<a class="tile" id="dl-named" href="/download/files/report.pdf">report.pdf</a>
<a class="tile" id="dl-nameless" href="/download/export/">export</a>
<a class="tile" id="dl-escaped" href="/download/files/caf%%C3%%A9%%20menu%%20%%2850%%25%%29.txt">caf&eacute; menu</a>
<a class="tile" id="dl-drop" href="/download/drop/big.bin">dropped</a>
<iframe id="frame" src="https://www.%(company)s/frame"></iframe>
%(commands)s
<script>
// Tells the server what the page looks like once the program's scripts
// have run: the title bar, the toolbar's height, the font stand-ins.
function report(tag) {
  var toolbar = document.querySelector('header.cloudos-toolbar');
  var q = {tag: tag, chrome: document.getElementById('kumulo-win-chrome') ? 1 : 0,
           toolbar: Math.round(toolbar.getBoundingClientRect().height),
           toolbarVisibility: getComputedStyle(toolbar).visibility,
           fontfix: document.getElementById('kumulo-win-font-fix') ? 1 : 0,
           signedIn: document.body.dataset.signedIn};
  var parts = [];
  for (var k in q) parts.push(k + '=' + encodeURIComponent(q[k]));
  new Image().src = '/__report?' + parts.join('&');
}
addEventListener('load', function () {
  setTimeout(function () { report('load'); }, 300);
  setTimeout(function () { report('settled'); }, 2000);
  var autoSignIn = %(auto_sign_in)s;
  if (autoSignIn) setTimeout(function () { window.open(autoSignIn, '_blank'); }, 500);
});
</script>
</body></html>
"""

FRAME_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Veltra frame</title>
<style>body{margin:0;background:#6a1b9a;color:#fff}</style></head>
<body data-page="frame"><header class="cloudos-toolbar">frame toolbar</header>
<script>
addEventListener('load', function () {
  setTimeout(function () {
    new Image().src = '/__report?tag=frame&chrome=' + (document.getElementById('kumulo-win-chrome') ? 1 : 0) +
      '&fontfix=' + (document.getElementById('kumulo-win-font-fix') ? 1 : 0) +
      '&toolbarHider=' + (document.getElementById('kumulo-win-toolbar-hide') ? 1 : 0);
  }, 500);
});
</script></body></html>
"""

PLAIN_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Veltra</title></head>
<body data-page="plain" data-host="%(host)s" data-path="%(path)s">%(host)s%(path)s</body></html>
"""


def bench_page(signed_in, rows=1600, workday=None, sign_in_after=None):
    """The page the benchmark measures (bench/): about 200 KB of nested
    elements (`rows` of them), the same bytes on every call. After its load
    event it forces a layout, waits for one animation frame and then reports
    tag=bench-ready, so the request log's time of that report is when the
    page was ready.

    `sign_in_after` (ms): that long after ready the page asks for
    /__bench/sign-in, which sets the session cookie.
    `workday` {"loads", "downloads", "pause", "settle"}: a working day of
    page loads. Each load reports tag=bench-load&n=N (N counts the loads of
    the tab, in its session storage); after `pause` ms (the first load
    `settle` ms more) it goes on alternately with a navigation to /?n=N and
    a reload, until N reaches `loads`, and then
    reports tag=bench-workday-done. The first load and every (loads /
    downloads)-th after it first download a small file."""
    words = ("alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel")
    items = []
    for i in range(rows):
        text = " ".join(words[(i * 7 + k) % len(words)] for k in range(6))
        items.append('<li class="row c%d"><span class="n">#%d</span><a href="#r%d">%s</a>'
                     '<em>%d.%02d</em></li>' % (i % 5, i, i, text, i * 37 % 1000, i % 100))
    after = ""
    if sign_in_after is not None:
        after += "setTimeout(function () { fetch('/__bench/sign-in', {cache: 'no-store'}); }, %d);" % sign_in_after
    if workday:
        after += BENCH_WORKDAY % {"loads": int(workday["loads"]), "downloads": int(workday.get("downloads", 0)),
                                  "pause": int(workday.get("pause", 100)), "settle": int(workday.get("settle", 0))}
    return (BENCH_PAGE % {"signed_in": "1" if signed_in else "0", "rows": "\n".join(items),
                          "after": after}).encode()


BENCH_WORKDAY = """
var n = Number(sessionStorage.getItem('benchLoads') || 0) + 1;
sessionStorage.setItem('benchLoads', String(n));
fetch('/__report?tag=bench-load&n=' + n, {cache: 'no-store'});
if (n >= %(loads)d) {
  fetch('/__report?tag=bench-workday-done&n=' + n, {cache: 'no-store'});
} else {
  var every = %(downloads)d ? Math.floor(%(loads)d / %(downloads)d) : 0;
  var wait = %(pause)d + (n === 1 ? %(settle)d : 0);
  if (every && (n - 1) %% every === 0) {
    var link = document.createElement('a');
    link.href = '/download/files/bench-' + n + '.txt';
    link.download = '';
    document.body.appendChild(link);
    link.click();
    wait += 300;
  }
  setTimeout(function () {
    if (n %% 2) location.href = '/?n=' + n; else location.reload();
  }, wait);
}
"""

BENCH_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Veltra</title>
<style>
html,body{margin:0;background:#2e7d32;color:#fff;font-family:sans-serif}
header.cloudos-toolbar{display:flex;align-items:center;height:64px;background:#d81b60;padding:0 16px}
ul{display:grid;grid-template-columns:repeat(4,1fr);gap:4px;list-style:none;margin:8px;padding:0}
.row{display:flex;gap:6px;padding:4px;background:#1b5e20;border-radius:3px}
.row a{color:#c8e6c9;flex:1} .c1{background:#225f26} .c2{background:#2a6a2e} .c3{background:#1f5a23}
.c4{background:#276b2b} em{color:#fff59d}
</style></head>
<body data-page="bench" data-signed-in="%(signed_in)s">
<header class="cloudos-toolbar app"><div class="toolbar-view">Veltra</div></header>
<ul>
%(rows)s
</ul>
<script>
addEventListener('load', function () {
  void document.body.offsetHeight;
  requestAnimationFrame(function () {
    fetch('/__report?tag=bench-ready&signedIn=' + document.body.dataset.signedIn, {cache: 'no-store'});
    %(after)s
  });
});
</script>
</body></html>
"""


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def verify_request(self, request, client_address):
        # While the test's "refuse" file exists every connection is reset at
        # once, as by a host that is down, and nothing is logged.
        if os.path.exists(os.path.join(self.provider.dir, "refuse")):
            request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            return False
        return True


def serve(settings_path, directory, port):
    settings = read_settings(settings_path)
    hosts = hosts_of(settings)
    os.makedirs(directory, exist_ok=True)
    cert, key = make_certificates(directory, hosts)
    server = Server(("127.0.0.1", port), Handler)
    server.provider = Provider(settings, directory)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    for name in ("requests.jsonl", "issued.jsonl"):
        open(os.path.join(directory, name), "a").close()
    with open(os.path.join(directory, "ready"), "w") as out:
        out.write("%d\n" % os.getpid())
    server.serve_forever()


def main(argv):
    if len(argv) >= 3 and argv[1] == "hosts":
        print("\n".join(hosts_of(read_settings(argv[2]))))
        return 0
    if len(argv) >= 4 and argv[1] == "serve":
        port = 443
        if len(argv) == 6 and argv[4] == "--port":
            port = int(argv[5])
        serve(argv[2], argv[3], port)
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
