#!/usr/bin/python3
"""Start-up, memory and idle cost of Tessaly beside a bare WebKitGTK window
and a Chromium app window, all on the stand-in provider's benchmark page,
and beside a plain GTK window for the first paint.

Runs inside scripts/sandbox and tests/desktop-session (bench/run does that).
Every start is a fresh process with a fresh profile (its own XDG data,
config and cache folders); the subjects take turns within each round, in an
order that rotates from round to round, after one warm-up round that is not
counted. Per start it records:

  ready    exec -> the page's bench-ready report in the stand-in's request
           log (after load, one forced layout and one animation frame)
  asked    exec -> the stand-in's first request for the page: what comes
           before it is the program's own start-up, what comes after it
           the page's load
  painted  exec -> the start page's background on the screen (Tessaly
           only; the screen is read through Xlib every 10 ms)
  pss      the process tree's proportional set size at ready (MiB): the
           program and every descendant or member of its session, such
           as WebKit's web and network processes and Chromium's children
  idle     CPU seconds of that tree 5 to 30 s after ready (the growth of
           each thread's run time, and children that ended and were reaped
           inside the tree)
  saved    (Tessaly signed out) the stand-in sets the session cookie 31 s
           after ready, when the idle window is over -> cookies.json holds
           it (the file is read every 10 ms)
  second   (Tessaly) with the window minimised, exec of a second launch ->
           the running window is the active window again
  mappings the program's own process at ready: PSS per mapped file (kB),
           the largest first, for a look at where its memory goes

The bare GTK window (a window and a label) is watched until it paints;
"tessaly-large" and "bare-large" load a page ten times the benchmark page
(about 2 MB) and are measured until ready. After the rounds, a working day
runs for Tessaly, for Tessaly with page loads only ("tessaly-loads") and
for the bare window (--workday-rounds, default 2): 300 page loads driven by
the page (navigations and reloads in turn); for the first also 30 downloads
started by the page and, through a test panel that owns the tray watcher,
20 hide/show cycles (closed to the tray, shown from the tray menu) and 50
openings of the tray menu in all. The page-loads-only day is the one that
does what the bare window's does, so that their growth compares like with
like. Its figures: the program's own PSS and the tree's at the first ready
and after the last load, each the median of a reading a second from 5 to
30 s after it (the page waits that long before its second load), since the
engine's collectors can move one reading by tens of MiB and a program just
ready has not always made its window's image yet; each process's (by role:
own, web, network, other) with its anonymous and file-backed parts, and the
growth of the program's own PSS per mapped file (--json).

The idle allowance for Tessaly over the bare window is what its cookie
poll costs in that window: bench/cookie_poll_bench's median CPU time of one
turn (the program's and WebKit's network process's share) times the turns
that fall into it.

Usage: measure.py --tessaly BIN --bare BIN --bare-gtk BIN --chromium BIN --cookie-poll-bench BIN
                  [--rounds N] [--workday-rounds N] [--workday-loads N] [--only SUBJECTS]
                  [--readme README.md] [--json FILE]
"""
import argparse
import ctypes
import datetime
import http.client
import json
import os
import platform
import queue
import shutil
import signal
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "provider"))
import provider  # noqa: E402  the stand-in's own reading of the build settings

SETTINGS_H = os.path.join(ROOT, "src", "buildsettings", "build_settings.h")
APP_ID = "org.tessalyproject.tessaly"
START_PAGE_BACKGROUND = (0xF5, 0xF5, 0xF7)  # src/app/assets/index.html
IDLE_FROM, IDLE_TO = 5.0, 30.0
POLL_INTERVAL = 5.0  # src/signin/tasks.h, kPollInterval
SETTLE = 2.0  # seconds between one start's end and the next start
CLOCK_TICK = os.sysconf("SC_CLK_TCK")
BEGIN, END = "<!-- bench:begin -->", "<!-- bench:end -->"
SIGN_IN_AFTER = IDLE_TO + 1.0  # the page's cookie comes after the idle window
LARGE_ROWS = 16000  # ten times the benchmark page's rows, about 2 MB
# Readings of the tree at a working day's first ready and after its last
# load, a second apart from 5 s on; their median is the figure.
SETTLED_READINGS = 26
# The day's page waits `settle` ms after its first load, for the readings
# at ready to be taken before the next load.
WORKDAY = {"loads": 300, "downloads": 30, "pause": 100, "settle": (5 + SETTLED_READINGS + 3) * 1000}
HIDE_SHOW_CYCLES, MENU_OPENINGS = 20, 50
PANEL = os.path.join(ROOT, "tests", "gtk", "test_panel.py")


# The process tree.

def proc_stat(pid):
    with open("/proc/%d/stat" % pid) as f:
        text = f.read()
    fields = text[text.rindex(")") + 2:].split()
    return {"ppid": int(fields[1]), "sid": int(fields[3]),
            "reaped": (int(fields[13]) + int(fields[14])) / CLOCK_TICK}  # cutime cstime


def cpu_sample(members):
    """Run time in seconds of every live thread of the tree, by (pid, tid),
    from schedstat (nanoseconds; /proc/PID/stat counts in ticks of 0.01 s,
    too coarse for an idle process), and the user and system time of
    children that ended and were waited for inside the tree."""
    threads = {}
    for pid in members:
        try:
            tasks = os.listdir("/proc/%d/task" % pid)
        except OSError:
            continue
        for task in tasks:
            try:
                with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                    threads[(pid, int(task))] = int(f.read().split()[0]) / 1e9
            except OSError:
                pass
    return threads, {pid: st["reaped"] for pid, st in members.items()}


def cpu_between(before, after):
    """CPU seconds from one sample to the next: each thread's growth (a new
    thread all of its time; a thread that ended in between is lost, which
    for the idle pool threads that end then is next to nothing), and the
    growth of the reaped children's time."""
    threads = sum(t - before[0].get(key, 0.0) for key, t in after[0].items())
    reaped = sum(max(0.0, r - before[1].get(pid, 0.0)) for pid, r in after[1].items())
    return threads + reaped


def tree(root):
    """The root, its descendants and the members of its session, with stats."""
    stats = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                stats[int(name)] = proc_stat(int(name))
            except (OSError, ValueError):
                pass
    members = {root} if root in stats else set()
    grew = True
    while grew:
        grew = False
        for pid, st in stats.items():
            if pid not in members and (st["ppid"] in members or st["sid"] == root):
                members.add(pid)
                grew = True
    return {pid: stats[pid] for pid in members}


def pss_mib(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
                        break
        except OSError:
            pass
    return total / 1024


def own_memory(pid):
    """PSS and private memory (MiB) of one process."""
    values = {"Pss": 0, "Private_Clean": 0, "Private_Dirty": 0}
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                key = line.split(":")[0]
                if key in values:
                    values[key] = int(line.split()[1])
    except OSError:
        pass
    return {"pss": values["Pss"] / 1024, "private": (values["Private_Clean"] + values["Private_Dirty"]) / 1024}


def mappings(pid, top=40, field="Pss"):
    """PSS (or another figure of smaps, such as Rss) in kB per mapped file
    (anonymous memory and the heap under their own names) of one process,
    the largest first; all of them when top is None."""
    sizes = {}
    name = None
    try:
        with open("/proc/%d/smaps" % pid) as f:
            for line in f:
                first = line.split(None, 1)[0]
                if "-" in first and not first.endswith(":"):
                    parts = line.split(None, 5)
                    name = parts[5].strip() if len(parts) > 5 else "[anon]"
                elif first == field + ":":
                    sizes[name] = sizes.get(name, 0) + int(line.split()[1])
    except OSError:
        pass
    return sorted(([n, kb] for n, kb in sizes.items() if kb), key=lambda e: -e[1])[:top]


ROLES = (("web", "WebKitWebProces"), ("network", "WebKitNetworkPr"))


def process_memory(root, pids):
    """PSS, its anonymous and file-backed parts, and private memory (MiB)
    of the tree by role: "own" (the program's process), "web" and "network"
    (WebKit's web and network processes, all of each, since a navigation
    may swap the web process) and "other" (sandbox helpers and the rest)."""
    fields = {"Pss": "pss", "Pss_Anon": "anon", "Pss_File": "file", "Private_Clean": "private",
              "Private_Dirty": "private", "Rss": "rss"}
    roles = {}
    for pid in pids:
        try:
            comm = open("/proc/%d/comm" % pid).read().strip()
            with open("/proc/%d/smaps_rollup" % pid) as f:
                lines = f.readlines()
        except OSError:
            continue
        role = "own" if pid == root else next((r for r, prefix in ROLES if comm.startswith(prefix)), "other")
        entry = roles.setdefault(role, {"pss": 0.0, "anon": 0.0, "file": 0.0, "private": 0.0, "rss": 0.0,
                                        "count": 0})
        entry["count"] += 1
        for line in lines:
            key = line.split(":")[0]
            if key in fields:
                entry[fields[key]] += int(line.split()[1]) / 1024
    return roles


def own_figures(roles):
    """The program's own PSS and private memory (MiB) from process_memory."""
    own = roles.get("own", {"pss": 0.0, "private": 0.0})
    return {"pss": own["pss"], "private": own["private"]}


def tree_private_growth(day):
    """The growth of the tree's private memory (MiB) over a working day:
    unlike PSS, it does not move as other programs map the same libraries."""
    return sum(r["private"] for r in day["processes"].values()) - \
        sum(r["private"] for r in day["processesAtReady"].values())


def growth_by_role(before, after):
    """The growth of each figure of process_memory from one reading to the next."""
    keys = ("pss", "anon", "file", "private", "rss")
    empty = dict.fromkeys(keys, 0.0)
    return {role: {k: after.get(role, empty)[k] - before.get(role, empty)[k] for k in keys}
            for role in sorted(set(before) | set(after))}


def mapping_growth(before, after, top=20):
    """The growth in kB per mapped file between two readings of mappings(),
    the largest changes first."""
    was = dict(before)
    changes = {name: kb - was.get(name, 0) for name, kb in after}
    for name, kb in before:
        changes.setdefault(name, -kb)
    return sorted(([n, kb] for n, kb in changes.items() if kb), key=lambda e: -abs(e[1]))[:top]


def process_names(pids):
    """name: PSS in MiB of each process, for a look at where memory goes."""
    names = []
    for pid in pids:
        try:
            names.append("%s: %.0f" % (open("/proc/%d/comm" % pid).read().strip(), pss_mib([pid])))
        except OSError:
            pass
    return sorted(names)


# The screen.

class Screen:
    """Reads one row of the root window through Xlib, which is cheap enough
    to poll while a program starts."""

    def __init__(self):
        x = ctypes.cdll.LoadLibrary("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGetImage.restype = ctypes.c_void_p
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XGetPixel.restype = ctypes.c_ulong
        x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        x.XDestroyImage.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                         ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_void_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XFlush.argtypes = [ctypes.c_void_p]
        self.x = x
        self.display = x.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("measure: no X display")
        self.root = x.XDefaultRootWindow(self.display)
        self.lock = threading.Lock()  # one display connection, used by two threads
        self.active_atom = x.XInternAtom(self.display, b"_NET_ACTIVE_WINDOW", 0)
        self.pid_atom = x.XInternAtom(self.display, b"_NET_WM_PID", 0)

    def _cardinal(self, window, atom):
        """The first 32-bit item of a window's property, or None."""
        kind, fmt, count, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        with self.lock:
            status = self.x.XGetWindowProperty(self.display, window, atom, 0, 1, 0, 0, ctypes.byref(kind),
                                               ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after),
                                               ctypes.byref(data))
        if status != 0 or not data.value:
            return None
        try:
            return ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] if count.value else None
        finally:
            self.x.XFree(data)

    def close(self, window):
        """Asks the window manager to close `window`, as its close button
        does (_NET_CLOSE_WINDOW)."""
        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]
        with self.lock:
            event = ClientMessage(type=33, send_event=1, display=self.display, window=window,  # ClientMessage
                                  message_type=self.x.XInternAtom(self.display, b"_NET_CLOSE_WINDOW", 0), format=32)
            event.data[0], event.data[1] = 0, 2  # time, source: a pager
            self.x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                          ctypes.c_void_p]
            self.x.XSendEvent(self.display, self.root, 0, (1 << 19) | (1 << 20), ctypes.byref(event))
            self.x.XFlush(self.display)

    def active_window(self):
        return self._cardinal(self.root, self.active_atom)

    def window_pid(self, window):
        return self._cardinal(window, self.pid_atom) if window else None

    def row_has(self, y, colour, width=1920, step=16, tolerance=3):
        with self.lock:
            image = self.x.XGetImage(self.display, self.root, 0, y, width, 1, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return False
        try:
            for px in range(0, width, step):
                v = self.x.XGetPixel(image, px, 0)
                rgb = ((v >> 16) & 255, (v >> 8) & 255, v & 255)
                if all(abs(a - b) <= tolerance for a, b in zip(rgb, colour)):
                    return True
            return False
        finally:
            self.x.XDestroyImage(image)


def watch_paint(screen, stop, result):
    """Sets result["painted"] to the time the start page's background first
    shows on a row that any placement of the 1280x800 window covers."""
    while not stop.is_set():
        if screen.row_has(300, START_PAGE_BACKGROUND):
            result["painted"] = time.time()
            return
        time.sleep(0.01)


# The stand-in.

class RequestLog:
    def __init__(self, path):
        self.path = path

    def mark(self):
        return os.path.getsize(self.path)

    def entries(self, mark):
        """The complete entries logged after `mark`, in order."""
        with open(self.path) as f:
            f.seek(mark)
            for line in f:
                if not line.endswith("\n"):
                    return
                yield json.loads(line)

    def first_request(self, mark, path):
        """Time of the first request for `path` logged after `mark`."""
        return next((e["time"] for e in self.entries(mark) if urllib.parse.urlsplit(e["path"]).path == path), None)

    def wait_report(self, mark, tag, timeout, path="/__report"):
        """Time and signedIn of the first report `tag` (or, with tag None,
        of the first request for `path`) logged after `mark`."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            for entry in self.entries(mark):
                url = urllib.parse.urlsplit(entry["path"])
                query = urllib.parse.parse_qs(url.query)
                if url.path == path and (tag is None or query.get("tag") == [tag]):
                    return entry["time"], query.get("signedIn", [""])[0]
            time.sleep(0.01)
        return None, None


def sign_in(settings, provider_dir):
    """Signs in at the stand-in as its sign-in page does and returns the two
    auth cookies as cookies.json records."""
    standin = provider.Provider(settings, provider_dir)
    region = standin.regions["global"]
    host = next(h for h in settings["sign_in_hosts"] if h == "signin." + region["company"])
    context = ssl.create_default_context(cafile=os.path.join(provider_dir, "ca.pem"))
    records = []

    def request(method, target_host, path):
        conn = http.client.HTTPSConnection(target_host, 443, context=context, timeout=10)
        conn.request(method, path, body=b"" if method == "POST" else None)
        response = conn.getresponse()
        response.read()
        conn.close()
        for header in response.headers.get_all("Set-Cookie") or []:
            name, _, rest = header.partition("=")
            value = rest.split(";")[0]
            attrs = {a.strip().split("=")[0].lower(): (a.strip().split("=") + [""])[1] for a in rest.split(";")[1:]}
            domain = "." + attrs["domain"].lstrip(".")
            records.append({"url": "https://%s/" % domain.lstrip("."), "name": name, "value": value,
                            "domain": domain, "path": "/", "secure": True, "httpOnly": True,
                            "expirationDate": int(time.time()) + 30 * 86400,
                            "sameSite": "no_restriction" if attrs.get("samesite") == "None" else "lax"})
        return response.headers.get("Location")

    location = urllib.parse.urlsplit(request("POST", host, "/signin"))
    request("GET", location.hostname, location.path + "?" + location.query)
    names = {r["name"] for r in records}
    if names != {standin.session_cookie, standin.webauth_cookie}:
        raise SystemExit("measure: the stand-in's sign-in gave %s" % sorted(names))
    return records


# The subjects.

def spki_hash(cert):
    key = subprocess.run(["openssl", "x509", "-in", cert, "-pubkey", "-noout"], check=True,
                         capture_output=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=key, check=True,
                         capture_output=True).stdout
    digest = subprocess.run(["openssl", "dgst", "-sha256", "-binary"], input=der, check=True,
                            capture_output=True).stdout
    import base64
    return base64.b64encode(digest).decode()


class Subject:
    """One thing to start: its command line for a fresh profile, and what
    to measure of it."""

    def __init__(self, name, command, page=None, paint=False, paint_only=False, idle=True, cookie=False,
                 second=False, own=False):
        self.name, self.command, self.page = name, command, page or {}
        self.paint, self.paint_only, self.idle = paint, paint_only, idle
        self.cookie, self.second, self.own = cookie, second, own


def subjects(args, url, provider_dir, cookies):
    def tessaly(signed_in):
        def prepare(profile):
            if signed_in:
                folder = os.path.join(profile, "data", APP_ID)
                os.makedirs(folder, mode=0o700)
                path = os.path.join(folder, "cookies.json")
                with open(os.open(path, os.O_WRONLY | os.O_CREAT, 0o600), "w") as out:
                    json.dump(cookies, out, indent=2)
            return [args.tessaly]
        return prepare

    def bare(profile):
        return [args.bare, url]

    def bare_gtk(profile):
        return [args.bare_gtk]

    # Chromium does not read the system bundle the sandbox extends; it is
    # told to accept the stand-in's one key instead of any certificate.
    spki = spki_hash(os.path.join(provider_dir, "server.pem"))

    def chromium(profile):
        flags = ["--app=" + url, "--user-data-dir=" + os.path.join(profile, "chromium"),
                 "--ignore-certificate-errors-spki-list=" + spki, "--disable-gpu",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-default-apps", "--no-first-run", "--no-default-browser-check",
                 "--password-store=basic", "--window-size=1280,800"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        return [args.chromium] + flags

    large = {"rows": LARGE_ROWS}
    return [Subject("tessaly", tessaly(False), page={"sign_in_after": int(SIGN_IN_AFTER * 1000)}, paint=True,
                    cookie=True, second=True, own=True),
            Subject("tessaly-signed-in", tessaly(True), paint=True, second=True, own=True),
            Subject("bare-webkit", bare, own=True),
            Subject("chromium", chromium),
            Subject("bare-gtk", bare_gtk, paint=True, paint_only=True, idle=False, own=True),
            Subject("tessaly-large", tessaly(False), page=large, idle=False),
            Subject("bare-large", bare, page=large, idle=False)]


def fresh_profile():
    profile = tempfile.mkdtemp(prefix="tessaly-bench.")
    env = dict(os.environ)
    for key, sub in (("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"), ("XDG_CACHE_HOME", "cache")):
        env[key] = os.path.join(profile, sub)
        os.makedirs(env[key], exist_ok=True)
    return profile, env


def set_page(provider_dir, page):
    """What the stand-in's application root serves from the next request on."""
    path = os.path.join(provider_dir, "bench-page")
    with open(path + ".tmp", "w") as out:
        json.dump(page, out)
    os.replace(path + ".tmp", path)


def cookie_saved(profile, provider_dir, log, mark, ready, result):
    """Seconds from the stand-in's setting the session cookie to cookies.json
    holding it."""
    asked, _ = log.wait_report(mark, None, ready + SIGN_IN_AFTER + 20 - time.time(), path="/__bench/sign-in")
    if asked is None:
        result["errors"].append("the page did not ask for the sign-in cookie")
        return
    issued = [json.loads(line) for line in open(os.path.join(provider_dir, "issued.jsonl"))]
    value = next(e["value"] for e in reversed(issued) if e.get("region") == "bench")
    path = os.path.join(profile, "data", APP_ID, "cookies.json")
    deadline = asked + 15
    while time.time() < deadline:
        try:
            if any(c.get("value") == value for c in json.load(open(path))):
                result["saved"] = time.time() - asked
                return
        except (OSError, ValueError):
            pass
        time.sleep(0.01)
    result["errors"].append("cookies.json did not get the sign-in cookie within 15 s")


def second_launch(command, env, pid, screen, result):
    """Minimises the running window, starts the program again and times its
    window's coming back as the active one."""
    window = screen.active_window()
    if screen.window_pid(window) != pid:
        result["errors"].append("second launch: the program's window is not the active one")
        return
    subprocess.run(["xdotool", "windowminimize", "--sync", str(window)], check=False)
    deadline = time.time() + 5
    while screen.active_window() == window and time.time() < deadline:
        time.sleep(0.01)
    time.sleep(0.5)
    t0 = time.time()
    second = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = t0 + 10
    while time.time() < deadline:
        if screen.window_pid(screen.active_window()) == pid:
            result["second"] = time.time() - t0
            break
        time.sleep(0.002)
    else:
        result["errors"].append("second launch: the window did not come back within 10 s")
    try:
        result["secondStatus"] = second.wait(timeout=10)
    except subprocess.TimeoutExpired:
        second.kill()
        second.wait()
        result["errors"].append("second launch: the second process did not end")


def run_one(subject, log, screen, provider_dir, timeout=60):
    profile, env = fresh_profile()
    set_page(provider_dir, subject.page)
    command = subject.command(profile)
    stderr = open(os.path.join(profile, "stderr"), "w")
    stop, paint = threading.Event(), {}
    watcher = None
    if subject.paint:
        watcher = threading.Thread(target=watch_paint, args=(screen, stop, paint), daemon=True)
        watcher.start()
    mark = log.mark()
    t0 = time.time()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=stderr,
                               start_new_session=True)
    result = {"subject": subject.name, "errors": []}
    try:
        if subject.paint_only:
            watcher.join(timeout)
            if "painted" not in paint:
                raise RuntimeError("%s: nothing painted within %d s" % (subject.name, timeout))
            result["painted"] = paint["painted"] - t0
            members = tree(process.pid)
            result["pss"] = pss_mib(members)
            result["mappings"] = mappings(process.pid)
            return result
        ready, signed_in = log.wait_report(mark, "bench-ready", timeout)
        if ready is None:
            raise RuntimeError("%s: no bench-ready report within %d s" % (subject.name, timeout))
        members = tree(process.pid)
        result["pss"] = pss_mib(members)
        result["processes"] = process_names(members)
        result["roles"] = process_memory(process.pid, members)
        if subject.own:
            result["own"] = own_memory(process.pid)["pss"]
            result["mappings"] = mappings(process.pid)
        result["ready"] = ready - t0
        asked = log.first_request(mark, "/")
        if asked is not None:
            result["asked"] = asked - t0
        result["signedIn"] = signed_in
        stop.set()
        if watcher:
            watcher.join()
            if "painted" in paint:
                result["painted"] = paint["painted"] - t0
        if subject.idle:
            time.sleep(max(0.0, ready + IDLE_FROM - time.time()))
            before = cpu_sample(tree(process.pid))
            time.sleep(max(0.0, ready + IDLE_TO - time.time()))
            result["idle"] = cpu_between(before, cpu_sample(tree(process.pid)))
        if subject.cookie:
            cookie_saved(profile, provider_dir, log, mark, ready, result)
        if subject.second:
            second_launch(command, env, process.pid, screen, result)
    finally:
        stop.set()
        stop_tree(process)
        stderr.close()
        shutil.rmtree(profile, ignore_errors=True)
    if not result["errors"]:
        del result["errors"]
    return result


# The working day.

class Panel:
    """tests/gtk/test_panel.py on the session bus: the tray's watcher and
    host, which opens the program's tray menu and clicks its items."""

    def __init__(self):
        self.process = subprocess.Popen(["/usr/bin/python3", PANEL], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.wait(lambda m: m.get("event") == "ready", 20)

    def _read(self):
        for line in self.process.stdout:
            try:
                self.lines.put(json.loads(line))
            except ValueError:
                pass

    def wait(self, match, timeout):
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                message = self.lines.get(timeout=max(0.01, deadline - time.time()))
            except queue.Empty:
                break
            if match(message):
                return message
        raise RuntimeError("panel: no answer within %d s" % timeout)

    def command(self, cmd, **fields):
        self.process.stdin.write(json.dumps(dict(fields, cmd=cmd)) + "\n")
        answer = self.wait(lambda m: m.get("reply") == cmd, 10)
        if "error" in answer:
            raise RuntimeError("panel %s: %s" % (cmd, answer["error"]))
        return answer

    def open_menu(self):
        """What a panel does when the user opens the menu: AboutToShow on
        the root, then the whole layout. Returns the first word of each
        item's label ("Show", "Hide", ...): its id."""
        self.command("menu-call", method="AboutToShow", signature="(i)", args=[0])
        layout = self.command("layout")
        return {item["properties"].get("label", "").split(" ")[0]: item["id"] for item in layout["items"]}

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)


def run_workday(name, command, extras, log, screen, provider_dir, timeout=1200):
    """One working day: PSS at the first ready and after the last load, each
    the median of a reading a second from 5 to 30 s after it (settled), of
    the tree, of each of its processes by role and of the program's own
    mappings. With extras the day has downloads, hide/show cycles and tray
    menu openings besides the page loads."""
    profile, env = fresh_profile()
    downloads = os.path.join(profile, "downloads")
    os.makedirs(downloads)
    with open(os.path.join(env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as out:
        out.write('XDG_DOWNLOAD_DIR="%s"\n' % downloads)
    day = dict(WORKDAY, downloads=WORKDAY["downloads"] if extras else 0)
    set_page(provider_dir, {"workday": day})
    panel = None
    if extras:
        panel = Panel()
        panel.command("own", host=True)
    stderr = open(os.path.join(profile, "stderr"), "w")
    mark = log.mark()
    process = subprocess.Popen(command(profile), env=env, stdout=subprocess.DEVNULL, stderr=stderr,
                               start_new_session=True)
    result = {"subject": name}
    try:
        ready, _ = log.wait_report(mark, "bench-ready", 60)
        if ready is None:
            raise RuntimeError("%s: no bench-ready report within 60 s" % name)
        # The page waits before its second load while the program settles.
        (result["pssAtReady"], result["processesAtReady"]), result["pssReadingsAtReady"] = settled(process)
        result["ownAtReady"] = own_figures(result["processesAtReady"])
        mappings_at_ready = mappings(process.pid, top=None)
        resident_at_ready = mappings(process.pid, top=None, field="Rss")
        if panel:
            panel.wait(lambda m: m.get("event") == "registered", 20)
            opened = 0
            for _ in range(HIDE_SHOW_CYCLES):
                # Closed to the tray, then shown again from its menu.
                window = screen.active_window()
                if screen.window_pid(window) != process.pid:
                    raise RuntimeError("%s: the window is not the active one before it is hidden" % name)
                screen.close(window)
                deadline = time.time() + 5
                while screen.active_window() == window and time.time() < deadline:
                    time.sleep(0.01)
                time.sleep(0.3)
                panel.command("click", id=panel.open_menu()["Show"])
                opened += 1
                deadline = time.time() + 5
                while screen.window_pid(screen.active_window()) != process.pid and time.time() < deadline:
                    time.sleep(0.01)
                time.sleep(1.0)
            while opened < MENU_OPENINGS:
                panel.open_menu()
                opened += 1
                time.sleep(0.5)
            result["menuOpenings"], result["hideShowCycles"] = opened, HIDE_SHOW_CYCLES
        done, _ = log.wait_report(mark, "bench-workday-done", max(1, ready + timeout - time.time()))
        if done is None:
            raise RuntimeError("%s: the working day did not end within %d s" % (name, timeout))
        result["loads"] = sum(1 for e in log.entries(mark) if e["path"].startswith("/__report?tag=bench-load"))
        result["minutes"] = (done - ready) / 60
        (result["pss"], result["processes"]), result["pssReadings"] = settled(process)
        result["own"] = own_figures(result["processes"])
        mappings_after = mappings(process.pid, top=None)
        # Resident size does not change as other programs map the same
        # libraries, which PSS does: on a busy machine it tells which of the
        # program's own pages it touched.
        result["mappingsRssGrowth"] = mapping_growth(resident_at_ready, mappings(process.pid, top=None, field="Rss"))
        result["mappingsAtReady"], result["mappings"] = mappings_at_ready[:40], mappings_after[:40]
        result["mappingsGrowth"] = mapping_growth(mappings_at_ready, mappings_after)
        result["downloads"] = len(os.listdir(downloads))
    finally:
        stop_tree(process)
        stderr.close()
        if panel:
            panel.close()
        shutil.rmtree(profile, ignore_errors=True)
    result["ownGrowth"] = result["own"]["pss"] - result["ownAtReady"]["pss"]
    result["growth"] = result["pss"] - result["pssAtReady"]
    result["processGrowth"] = growth_by_role(result["processesAtReady"], result["processes"])
    return result


def settled(process):
    """The median reading of the tree (PSS, and the processes by role) of a
    reading a second from 5 to 30 s from now, each reading whole, and the
    PSS of every reading. The web engine's collectors run when they choose,
    and one reading can catch the tree before or after they did by tens of
    MiB."""
    time.sleep(5)
    readings = []
    for _ in range(SETTLED_READINGS):
        members = tree(process.pid)
        readings.append((pss_mib(members), process_memory(process.pid, members)))
        time.sleep(1)
    by_pss = sorted(readings, key=lambda r: r[0])
    return by_pss[len(by_pss) // 2], [round(r[0], 1) for r in by_pss]


def stop_tree(process):
    members = set(tree(process.pid))
    try:
        process.terminate()
        process.wait(timeout=15)
    except subprocess.TimeoutExpired:
        pass
    for signum in (signal.SIGTERM, signal.SIGKILL):
        left = [pid for pid in members if os.path.exists("/proc/%d" % pid)]
        for pid in left:
            try:
                os.kill(pid, signum)
            except OSError:
                pass
        time.sleep(0.5 if left else 0)
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def cookie_poll_cost(bench):
    """CPU seconds the cookie poll spends in the idle window."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([bench, "--benchmark_filter=full save", "--benchmark_repetitions=3",
                        "--benchmark_report_aggregates_only=true", "--benchmark_out=" + out.name,
                        "--benchmark_out_format=json"], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        results = json.load(open(out.name))["benchmarks"]
    median = next(b for b in results if b.get("aggregate_name") == "median")
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[median["time_unit"]]
    per_turn = median["cpu_time"] * scale + median.get("network_cpu_us", 0) * 1e-6
    return per_turn * round((IDLE_TO - IDLE_FROM) / POLL_INTERVAL)


# Sizes on disk.

def stripped_size(path):
    with tempfile.NamedTemporaryFile() as out:
        subprocess.run(["strip", "-o", out.name, path], check=True)
        return os.path.getsize(out.name) / 2**20


def program_size(path):
    # The program and the web engine module that comes with it, beside it
    # in the build tree.
    module = os.path.join(os.path.dirname(path), "tessaly-engine.so")
    return stripped_size(path) + (stripped_size(module) if os.path.exists(module) else 0)


def package_size(*packages):
    sizes = subprocess.run(["dpkg-query", "-W", "-f=${Installed-Size}\\n", *packages], capture_output=True,
                           text=True).stdout.split()
    return sum(int(s) for s in sizes if s.isdigit()) / 1024


def version_of(package):
    return subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True,
                          text=True).stdout.strip()


# The report.

def summary(values):
    return (min(values), statistics.median(values), max(values)) if values else None


def fmt(triple, digits=2, unit=""):
    if not triple:
        return "-"
    lo, mid, hi = triple
    return "**%.*f**%s (%.*f–%.*f)" % (digits, mid, unit, digits, lo, digits, hi)


def report(rounds, workdays, sizes, machine, count, poll_cost):
    by = {}
    for r in rounds:
        for name, result in r.items():
            by.setdefault(name, []).append(result)

    def metric(name, key):
        return [res[key] for res in by.get(name, []) if key in res]

    def per_round(fn, items=rounds):
        values = []
        for r in items:
            try:
                values.append(fn(r))
            except (KeyError, ZeroDivisionError):
                pass
        return summary(values)

    out = ["Measured by `./bench/run` on %s at commit %s, %d round(s) after one warm-up round, %d working day(s) "
           "each; median **bold**, then (min–max)." % (machine["date"], machine["commit"], count, len(workdays)),
           "", "Machine: %s." % machine["text"], "",
           "| | exec → first paint (s) | exec → page asked for (s) | exec → page ready (s) | "
           "PSS at ready (MiB) | idle CPU 5–30 s (s) | on disk (MiB) |",
           "|---|---|---|---|---|---|---|"]
    labels = {"tessaly": "Tessaly, signed out", "tessaly-signed-in": "Tessaly, signed in",
              "bare-webkit": "bare WebKitGTK window", "chromium": "Chromium `--app`",
              "bare-gtk": "bare GTK window (a label)", "tessaly-large": "Tessaly, 2 MB page",
              "bare-large": "bare WebKitGTK window, 2 MB page", "tessaly-loads": "Tessaly, page loads only"}
    for name in ("tessaly", "tessaly-signed-in", "bare-webkit", "chromium", "bare-gtk", "tessaly-large",
                 "bare-large"):
        if name not in by:
            continue
        out.append("| %s | %s | %s | %s | %s | %s | %s |" % (
            labels[name], fmt(summary(metric(name, "painted"))), fmt(summary(metric(name, "asked"))),
            fmt(summary(metric(name, "ready"))),
            fmt(summary(metric(name, "pss")), 0), fmt(summary(metric(name, "idle"))), sizes.get(name, "")))
    out += ["", "| | a second launch → the window shown and active (s) | the stand-in sets the sign-in "
            "cookie → `cookies.json` holds it (s) | the program's own process at ready, PSS (MiB) |",
            "|---|---|---|---|"]
    for name in ("tessaly", "tessaly-signed-in", "bare-webkit", "bare-gtk"):
        if name in by:
            out.append("| %s | %s | %s | %s |" % (labels[name], fmt(summary(metric(name, "second"))),
                                                  fmt(summary(metric(name, "saved"))),
                                                  fmt(summary(metric(name, "own")), 1)))
    if any("roles" in r.get(t, {}) for r in rounds for t in ("tessaly", "bare-webkit")):
        out += ["", "At ready, by process: PSS, then private memory, which other programs do not move (MiB):", "",
                "| | own process | web process | network process | others |", "|---|---|---|---|---|"]
        for name in ("tessaly", "bare-webkit"):
            if name not in by:
                continue
            cells = []
            for role in ("own", "web", "network", "other"):
                def part(key, role=role):
                    return summary([r[name]["roles"].get(role, {}).get(key, 0.0) for r in rounds
                                    if "roles" in r.get(name, {})])
                cells.append("%s (%s)" % (fmt(part("pss"), 1), fmt(part("private"), 1)))
            out.append("| %s | %s |" % (labels[name], " | ".join(cells)))
    days = {}
    for day in workdays:
        for name, result in day.items():
            days.setdefault(name, []).append(result)
    if days:
        def day_metric(name, fn):
            return summary([fn(d) for d in days.get(name, [])])
        out += ["", "A working day (%d page loads; for Tessaly also %d downloads, %d hide/show cycles and %d tray "
                "menu openings):" % (WORKDAY["loads"], WORKDAY["downloads"], HIDE_SHOW_CYCLES, MENU_OPENINGS), "",
                "| | minutes | own process PSS at ready → after (MiB) | own growth, PSS (MiB) | "
                "own growth, private (MiB) | tree PSS at ready → after (MiB) | tree growth (MiB) | "
                "tree growth, private (MiB) |",
                "|---|---|---|---|---|---|---|---|"]
        for name in ("tessaly", "tessaly-loads", "bare-webkit"):
            if name in days:
                out.append("| %s | %s | %s → %s | %s | %s | %s → %s | %s | %s |" % (
                    labels[name], fmt(day_metric(name, lambda d: d["minutes"]), 1),
                    fmt(day_metric(name, lambda d: d["ownAtReady"]["pss"]), 1),
                    fmt(day_metric(name, lambda d: d["own"]["pss"]), 1),
                    fmt(day_metric(name, lambda d: d["ownGrowth"]), 1),
                    fmt(day_metric(name, lambda d: d["own"]["private"] - d["ownAtReady"]["private"]), 1),
                    fmt(day_metric(name, lambda d: d["pssAtReady"]), 0), fmt(day_metric(name, lambda d: d["pss"]), 0),
                    fmt(day_metric(name, lambda d: d["growth"]), 1),
                    fmt(day_metric(name, tree_private_growth), 1)))
        out += ["", "Growth over the working day by process, PSS (MiB; of it anonymous / file-backed; resident):", "",
                "| | own process | web process | network process | others |", "|---|---|---|---|---|"]
        for name in ("tessaly", "tessaly-loads", "bare-webkit"):
            if name not in days:
                continue
            cells = []
            for role in ("own", "web", "network", "other"):
                def part(key, role=role):
                    return day_metric(name, lambda d: d["processGrowth"].get(role, {}).get(key, 0.0))
                cells.append("%s (%.1f / %.1f; %.1f)" % (fmt(part("pss"), 1), part("anon")[1], part("file")[1],
                                                         part("rss")[1]))
            out.append("| %s | %s |" % (labels[name], " | ".join(cells)))
    t, ti, b, c, g = "tessaly", "tessaly-signed-in", "bare-webkit", "chromium", "bare-gtk"
    checks = [
        ("first paint ÷ bare GTK window", lambda r: r[t]["painted"] / r[g]["painted"], "≤ 1.25", 1.25),
        ("ready, signed out ÷ bare", lambda r: r[t]["ready"] / r[b]["ready"], "≤ 1.03", 1.03),
        ("ready, signed out ÷ Chromium", lambda r: r[t]["ready"] / r[c]["ready"], "≤ 0.90", 0.90),
        ("ready, signed in − bare (s)", lambda r: r[ti]["ready"] - r[b]["ready"], "≤ 0.05", 0.05),
        ("ready, signed in − Chromium (s)", lambda r: r[ti]["ready"] - r[c]["ready"], "≤ 0.20", 0.20),
        ("start page painted ÷ ready, signed out", lambda r: r[t]["painted"] / r[t]["ready"], "≤ 0.50", 0.50),
        ("PSS ÷ bare", lambda r: r[t]["pss"] / r[b]["pss"], "≤ 1.03", 1.03),
        ("PSS ÷ Chromium", lambda r: r[t]["pss"] / r[c]["pss"], "≤ 0.66", 0.66),
        ("idle CPU − bare (s)", lambda r: r[t]["idle"] - r[b]["idle"],
         "≤ 0.003 (one poll turn's listing costs %.4f)" % (poll_cost / round((IDLE_TO - IDLE_FROM) / POLL_INTERVAL)),
         0.003),
        ("idle CPU − Chromium (s)", lambda r: r[t]["idle"] - r[c]["idle"], "≤ 0", 0.0),
        ("second launch → window shown and active (s)", lambda r: r[t]["second"], "≤ 0.15", 0.15),
        ("sign-in cookie set → in `cookies.json` (s)", lambda r: r[t]["saved"], "≤ 1", 1.0),
        ("ready on the 2 MB page ÷ bare", lambda r: r["tessaly-large"]["ready"] / r["bare-large"]["ready"],
         "≤ 1.03", 1.03),
    ]
    day_checks = [
        ("working day: own process growth, PSS (MiB)", lambda d: d[t]["ownGrowth"], "≤ 3", 3.0),
        ("working day: own process growth, private (MiB)",
         lambda d: d[t]["own"]["private"] - d[t]["ownAtReady"]["private"], "≤ 3", 3.0),
        ("working day: tree PSS after ÷ at ready", lambda d: d[t]["pss"] / d[t]["pssAtReady"], "≤ 1.10", 1.10),
        ("working day, page loads only: tree growth − bare's (MiB)",
         lambda d: d["tessaly-loads"]["growth"] - d[b]["growth"], "≤ 0", 0.0),
        ("working day, page loads only: tree private growth − bare's (MiB)",
         lambda d: tree_private_growth(d["tessaly-loads"]) - tree_private_growth(d[b]),
         "≤ 0 (private memory, which other programs do not move)", 0.0),
    ]
    out += ["", "Tessaly against the others, per round (median, then min–max):", "",
            "| | per round | target | median meets it |", "|---|---|---|---|"]
    for items, table in ((rounds, checks), (workdays, day_checks)):
        for label, fn, target, limit in table:
            s = per_round(fn, items)
            verdict = "-" if not s else ("yes" if s[1] <= limit else "**no**")
            out.append("| %s | %s | %s | %s |" % (label, fmt(s, 3), target, verdict))
    return "\n".join(out) + "\n"


def commit_measured():
    """The commit checked out, marked when the tree has changes of its own."""
    head = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short=12", "HEAD"], capture_output=True,
                          text=True).stdout.strip() or "unknown"
    dirty = subprocess.run(["git", "-C", ROOT, "status", "--porcelain", "--untracked-files=no"],
                           capture_output=True, text=True).stdout.strip()
    return "`%s`%s" % (head, " with uncommitted changes" if dirty else "")


def machine_info(commit):
    model = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo") if line.startswith("model name")),
                 platform.machine())
    mem = next(int(line.split()[1]) for line in open("/proc/meminfo") if line.startswith("MemTotal"))
    # The cores the run may use (taskset narrows them), not the machine's.
    usable, total = len(os.sched_getaffinity(0)), os.cpu_count()
    cores = "%d cores" % total if usable == total else "%d of %d cores" % (usable, total)
    return {"date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
            "commit": commit,
            "text": "%s, %s, %.1f GiB RAM, Linux %s, Xvfb with software GL; WebKitGTK %s, Chromium %s" % (
                model, cores, mem / 2**20, platform.release(), version_of("libwebkit2gtk-4.1-0"),
                version_of("chromium"))}


def rewrite_readme(path, table):
    text = open(path, encoding="utf-8").read()
    if BEGIN not in text or END not in text:
        raise SystemExit("measure: %s has no %s ... %s section" % (path, BEGIN, END))
    head, rest = text.split(BEGIN, 1)
    _, tail = rest.split(END, 1)
    with open(path + ".tmp", "w", encoding="utf-8") as out:
        out.write(head + BEGIN + "\n" + table + END + tail)
    os.replace(path + ".tmp", path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tessaly", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--bare-gtk", required=True)
    parser.add_argument("--chromium", required=True)
    parser.add_argument("--cookie-poll-bench", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--workday-rounds", type=int, default=2)
    parser.add_argument("--workday-loads", type=int, default=WORKDAY["loads"],
                        help="page loads of a working day (a tenth of them downloads), for a short look")
    parser.add_argument("--only", help="comma-separated subjects to run (for a look at one); "
                        "\"workday\" for the working days")
    parser.add_argument("--readme")
    parser.add_argument("--json")
    args = parser.parse_args()

    WORKDAY.update(loads=args.workday_loads, downloads=args.workday_loads // 10)
    provider_dir = os.environ.get("TESSALY_PROVIDER_DIR")
    if not provider_dir or not os.environ.get("DISPLAY"):
        raise SystemExit("measure: run inside scripts/sandbox tests/desktop-session (bench/run does)")
    # The commit as it was when the run began, whatever changes meanwhile.
    commit = commit_measured()
    started = time.time()
    settings = provider.read_settings(SETTINGS_H)
    set_page(provider_dir, {})
    url = settings["main_url"].rstrip("/") + "/"
    cookies = sign_in(settings, provider_dir)
    log = RequestLog(os.path.join(provider_dir, "requests.jsonl"))
    screen = Screen()
    chosen = subjects(args, url, provider_dir, cookies)
    only = args.only.split(",") if args.only else None
    if only:
        chosen = [s for s in chosen if s.name in only]

    rounds = []
    for number in range(args.rounds + 1 if chosen else 0):
        results = {}
        # Each round starts with the next subject, so that none always
        # follows the same one; a pause lets the last one's leftovers go.
        shift = number % len(chosen)
        for subject in chosen[shift:] + chosen[:shift]:
            time.sleep(SETTLE)
            result = run_one(subject, log, screen, provider_dir)
            printed = {k: v for k, v in result.items() if k != "mappings"}
            print("round %d %s" % (number, json.dumps(printed)), flush=True)
            results[subject.name] = result
        if number > 0:
            rounds.append(results)
    bad = [(n, r["signedIn"]) for rs in rounds for n, r in rs.items()
           if "signedIn" in r and r["signedIn"] != ("1" if n == "tessaly-signed-in" else "0")]
    if bad:
        print("measure: pages in the wrong sign-in state: %s" % bad, file=sys.stderr)
    failed = [(n, r["errors"]) for rs in rounds for n, r in rs.items() if r.get("errors")]
    if failed:
        print("measure: measurements that failed: %s" % failed, file=sys.stderr)

    workdays = []
    if not only or "workday" in only:
        tessaly = subjects(args, url, provider_dir, cookies)[0].command
        day_subjects = [("tessaly", tessaly, True), ("tessaly-loads", tessaly, False),
                        ("bare-webkit", lambda profile: [args.bare, url], False)]
        for number in range(args.workday_rounds):
            day = {}
            shift = number % len(day_subjects)
            for name, command, extras in day_subjects[shift:] + day_subjects[:shift]:
                time.sleep(SETTLE)
                result = run_workday(name, command, extras, log, screen, provider_dir)
                printed = {k: v for k, v in result.items() if not k.startswith("mappings")}
                print("working day %d %s" % (number, json.dumps(printed)), flush=True)
                day[name] = result
            workdays.append(day)
    set_page(provider_dir, {})

    sizes = {"tessaly": "%.1f (+ engine %.0f)" % (program_size(args.tessaly),
                                                   package_size("libwebkit2gtk-4.1-0", "libjavascriptcoregtk-4.1-0")),
             "bare-webkit": "%.2f (+ engine)" % stripped_size(args.bare),
             "bare-gtk": "%.2f (+ GTK)" % stripped_size(args.bare_gtk),
             "chromium": "%.0f" % package_size("chromium", "chromium-common")}
    sizes["tessaly-signed-in"] = sizes["tessaly"]
    table = report(rounds, workdays, sizes, machine_info(commit), len(rounds),
                   cookie_poll_cost(args.cookie_poll_bench))
    print(table)
    print("measure: the run took %.0f minutes" % ((time.time() - started) / 60))
    if args.json:
        with open(args.json, "w") as out:
            json.dump({"rounds": rounds, "workdays": workdays, "sizes": sizes}, out, indent=1)
    if args.readme and not args.only:
        rewrite_readme(args.readme, table)
    return 1 if bad or failed else 0


if __name__ == "__main__":
    sys.exit(main())
