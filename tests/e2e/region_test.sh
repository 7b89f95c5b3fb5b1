#!/usr/bin/env bash
# The region hint on the real program: a cookies.json that holds a sign-in
# cookie of a China-region provider domain moves the home URL to the China
# application host and stores that host as the preference in settings.json.
# Where the window goes is seen at a local proxy, which the web engine asks
# to connect to the host of each address it loads; the proxy refuses them
# all, so nothing leaves the machine. The home URL is loaded by the tray
# menu's Refresh, clicked through a test panel.
TESSALY=$1
[[ -z "${E2E_TRACE:-}" ]] || set -x
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/panel.sh"

data() { echo "$XDG_DATA_HOME/org.tessalyproject.tessaly"; }

# Writes the first line of each request to the log and closes the connection.
start_proxy() {
  proxy_log="$profile/proxy.log"
  : >"$proxy_log"
  "$panel_python" - "$proxy_log" <<'PY' &
import socket, sys
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", 0))
server.listen(16)
with open(sys.argv[1] + ".port", "w") as out:
    out.write(str(server.getsockname()[1]))
while True:
    connection, _ = server.accept()
    request = connection.recv(4096)
    with open(sys.argv[1], "ab") as log:
        log.write(request.split(b"\r\n")[0] + b"\n")
    connection.close()
PY
  proxy_pid=$!
  wait_for 10 test -s "$proxy_log.port"
  export https_proxy="http://127.0.0.1:$(cat "$proxy_log.port")" http_proxy="http://127.0.0.1:$(cat "$proxy_log.port")"
}

proxy_saw() { grep -q "^CONNECT $1:443 " "$proxy_log"; }

proxy_never_saw() { ! grep -q "^CONNECT $1:" "$proxy_log"; }

stored_host_is() {  # stored_host_is HOST
  [[ "$("$panel_python" -c 'import json,sys; print(json.load(open(sys.argv[1])).get("kumuloHost", ""))' \
    "$(data)/settings.json" 2>/dev/null)" == "$1" ]]
}

fresh_profile
mkdir -p "$(data)"
chmod 700 "$(data)"
cat >"$(data)/cookies.json" <<'JSON'
[
  {
    "url": "https://veltracloud-cn.test/",
    "name": "X-VELTRA-WEBAUTH-TOKEN",
    "value": "signed-in",
    "domain": ".veltracloud-cn.test",
    "path": "/",
    "secure": true,
    "httpOnly": true,
    "expirationDate": 4102444800,
    "sameSite": "no_restriction"
  }
]
JSON
start_proxy
panel_start
panel '{"cmd": "own"}'
start_tessaly
check "the tray item registers" panel_wait_event '"event": "registered"' 20
check "the China application host is stored as the preference" \
  wait_for 10 stored_host_is www.veltracloud-cn.test
check "Refresh can be clicked" panel_click Refresh
check "the home URL is on the China application host" wait_for 20 proxy_saw www.veltracloud-cn.test
check "and never on the global one" proxy_never_saw www.veltracloud.test

kill -TERM "$tessaly_pid"
await_exit "$tessaly_pid" 20
check "the program ends with status 0" test "$exit_status" = 0
kill "$proxy_pid" 2>/dev/null || true
panel_stop
finish
