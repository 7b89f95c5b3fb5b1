#!/usr/bin/python3
"""Start-up, memory and idle cost of Tessaly beside a bare WebKitGTK window
and a Chromium app window, all on the stand-in provider's benchmark page.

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

The idle allowance for Tessaly over the bare window is what its cookie
poll costs in that window: bench/cookie_poll_bench's median CPU time of one
turn (the program's and WebKit's network process's share) times the turns
that fall into it.

Usage: measure.py --tessaly BIN --bare BIN --chromium BIN --cookie-poll-bench BIN
                  [--rounds N] [--readme README.md] [--json FILE]
"""
import argparse
import ctypes
import datetime
import http.client
import json
import os
import platform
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
        self.x = x
        self.display = x.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("measure: no X display")
        self.root = x.XDefaultRootWindow(self.display)

    def row_has(self, y, colour, width=1920, step=16, tolerance=3):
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

    def wait_report(self, mark, tag, timeout):
        deadline = time.time() + timeout
        while time.time() < deadline:
            for entry in self.entries(mark):
                url = urllib.parse.urlsplit(entry["path"])
                query = urllib.parse.parse_qs(url.query)
                if url.path == "/__report" and query.get("tag") == [tag]:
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

    return [("tessaly", tessaly(False), True), ("tessaly-signed-in", tessaly(True), True),
            ("bare-webkit", bare, False), ("chromium", chromium, False)]


def run_one(name, prepare, watch, log, screen, timeout=60):
    profile = tempfile.mkdtemp(prefix="tessaly-bench.")
    env = dict(os.environ)
    for key, sub in (("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"), ("XDG_CACHE_HOME", "cache")):
        env[key] = os.path.join(profile, sub)
        os.makedirs(env[key], exist_ok=True)
    command = prepare(profile)
    stderr = open(os.path.join(profile, "stderr"), "w")
    stop, paint = threading.Event(), {}
    watcher = None
    if watch:
        watcher = threading.Thread(target=watch_paint, args=(screen, stop, paint), daemon=True)
        watcher.start()
    mark = log.mark()
    t0 = time.time()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=stderr,
                               start_new_session=True)
    result = {"subject": name}
    try:
        ready, signed_in = log.wait_report(mark, "bench-ready", timeout)
        if ready is None:
            raise RuntimeError("%s: no bench-ready report within %d s" % (name, timeout))
        members = tree(process.pid)
        result["pss"] = pss_mib(members)
        result["processes"] = process_names(members)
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
        time.sleep(max(0.0, ready + IDLE_FROM - time.time()))
        before = cpu_sample(tree(process.pid))
        time.sleep(max(0.0, ready + IDLE_TO - time.time()))
        result["idle"] = cpu_between(before, cpu_sample(tree(process.pid)))
    finally:
        stop.set()
        stop_tree(process)
        stderr.close()
        shutil.rmtree(profile, ignore_errors=True)
    return result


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


def report(rounds, sizes, machine, count, poll_cost):
    by = {}
    for r in rounds:
        for name, result in r.items():
            by.setdefault(name, []).append(result)

    def metric(name, key):
        return [res[key] for res in by.get(name, []) if key in res]

    def per_round(fn):
        values = []
        for r in rounds:
            try:
                values.append(fn(r))
            except (KeyError, ZeroDivisionError):
                pass
        return summary(values)

    out = ["Measured by `./bench/run` on %s, %d rounds after one warm-up round; "
           "median **bold**, then (min–max)." % (machine["date"], count), "",
           "Machine: %s." % machine["text"], "",
           "| | exec → start page painted (s) | exec → page asked for (s) | exec → page ready (s) | "
           "PSS at ready (MiB) | idle CPU 5–30 s (s) | on disk (MiB) |",
           "|---|---|---|---|---|---|---|"]
    labels = {"tessaly": "Tessaly, signed out", "tessaly-signed-in": "Tessaly, signed in",
              "bare-webkit": "bare WebKitGTK window", "chromium": "Chromium `--app`"}
    for name in ("tessaly", "tessaly-signed-in", "bare-webkit", "chromium"):
        out.append("| %s | %s | %s | %s | %s | %s | %s |" % (
            labels[name], fmt(summary(metric(name, "painted"))), fmt(summary(metric(name, "asked"))),
            fmt(summary(metric(name, "ready"))),
            fmt(summary(metric(name, "pss")), 0), fmt(summary(metric(name, "idle"))), sizes[name]))
    t, ti, b, c = "tessaly", "tessaly-signed-in", "bare-webkit", "chromium"
    checks = [
        ("ready, signed out ÷ bare", lambda r: r[t]["ready"] / r[b]["ready"], "≤ 1.10", 1.10, "ratio"),
        ("ready, signed out ÷ Chromium", lambda r: r[t]["ready"] / r[c]["ready"], "≤ 0.90", 0.90, "ratio"),
        ("ready, signed in − bare (s)", lambda r: r[ti]["ready"] - r[b]["ready"], "≤ 0.45", 0.45, "diff"),
        ("ready, signed in − Chromium (s)", lambda r: r[ti]["ready"] - r[c]["ready"], "≤ 0.20", 0.20, "diff"),
        ("start page painted ÷ ready, signed out", lambda r: r[t]["painted"] / r[t]["ready"], "≤ 0.50", 0.50,
         "ratio"),
        ("PSS ÷ bare", lambda r: r[t]["pss"] / r[b]["pss"], "≤ 1.10", 1.10, "ratio"),
        ("PSS ÷ Chromium", lambda r: r[t]["pss"] / r[c]["pss"], "≤ 0.70", 0.70, "ratio"),
        ("idle CPU − bare (s)", lambda r: r[t]["idle"] - r[b]["idle"],
         "≤ %.3f (the cookie poll)" % poll_cost, poll_cost, "diff"),
        ("idle CPU − Chromium (s)", lambda r: r[t]["idle"] - r[c]["idle"], "≤ 0", 0.0, "diff"),
    ]
    out += ["", "Tessaly against the others, per round (median, then min–max):", "",
            "| | per round | target | median meets it |", "|---|---|---|---|"]
    for label, fn, target, limit, _ in checks:
        s = per_round(fn)
        verdict = "-" if not s or limit is None else ("yes" if s[1] <= limit else "**no**")
        out.append("| %s | %s | %s | %s |" % (label, fmt(s, 3), target, verdict))
    return "\n".join(out) + "\n"


def machine_info():
    model = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo") if line.startswith("model name")),
                 platform.machine())
    mem = next(int(line.split()[1]) for line in open("/proc/meminfo") if line.startswith("MemTotal"))
    return {"date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
            "text": "%s, %d cores, %.1f GiB RAM, Linux %s, Xvfb with software GL; WebKitGTK %s, Chromium %s" % (
                model, os.cpu_count(), mem / 2**20, platform.release(), version_of("libwebkit2gtk-4.1-0"),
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
    parser.add_argument("--chromium", required=True)
    parser.add_argument("--cookie-poll-bench", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--only", help="comma-separated subjects to run (for a look at one)")
    parser.add_argument("--readme")
    parser.add_argument("--json")
    args = parser.parse_args()

    provider_dir = os.environ.get("TESSALY_PROVIDER_DIR")
    if not provider_dir or not os.environ.get("DISPLAY"):
        raise SystemExit("measure: run inside scripts/sandbox tests/desktop-session (bench/run does)")
    settings = provider.read_settings(SETTINGS_H)
    open(os.path.join(provider_dir, "bench-page"), "w").close()
    url = settings["main_url"].rstrip("/") + "/"
    cookies = sign_in(settings, provider_dir)
    log = RequestLog(os.path.join(provider_dir, "requests.jsonl"))
    screen = Screen()
    chosen = subjects(args, url, provider_dir, cookies)
    if args.only:
        chosen = [s for s in chosen if s[0] in args.only.split(",")]

    rounds = []
    for number in range(args.rounds + 1):
        results = {}
        # Each round starts with the next subject, so that none always
        # follows the same one; a pause lets the last one's leftovers go.
        shift = number % len(chosen)
        for name, prepare, watch in chosen[shift:] + chosen[:shift]:
            time.sleep(SETTLE)
            result = run_one(name, prepare, watch, log, screen)
            print("round %d %s" % (number, json.dumps(result)), flush=True)
            results[name] = result
        if number > 0:
            rounds.append(results)
    bad = [(n, r["signedIn"]) for rs in rounds for n, r in rs.items()
           if r["signedIn"] != ("1" if n == "tessaly-signed-in" else "0")]
    if bad:
        print("measure: pages in the wrong sign-in state: %s" % bad, file=sys.stderr)

    sizes = {"tessaly": "%.1f (+ engine %.0f)" % (stripped_size(args.tessaly),
                                                   package_size("libwebkit2gtk-4.1-0", "libjavascriptcoregtk-4.1-0")),
             "bare-webkit": "%.2f (+ engine)" % stripped_size(args.bare),
             "chromium": "%.0f" % package_size("chromium", "chromium-common")}
    sizes["tessaly-signed-in"] = sizes["tessaly"]
    table = report(rounds, sizes, machine_info(), len(rounds), cookie_poll_cost(args.cookie_poll_bench))
    print(table)
    if args.json:
        with open(args.json, "w") as out:
            json.dump({"rounds": rounds, "sizes": sizes}, out, indent=1)
    if args.readme and not args.only:
        rewrite_readme(args.readme, table)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
