#!/usr/bin/env bash
# The local HTTP server (bench/localserver_serve) beside nginx serving the same file, both on 127.0.0.1,
# under wrk: small 404s, and range GETs of random aligned pieces of a large file, each with -c1, -c4 and
# -c16 for a fixed duration. nginx runs from a temporary prefix with one server for "sendfile on" and one
# for "sendfile off"; keep-alive on both sides (nginx's per-connection request limit raised, since ours
# has none). Prints one table and stops everything it started (by process id) on any exit.
#
#   bench/run_localserver_vs_nginx.sh [PATH_TO_localserver_serve]
#
# Environment: BENCH_SECONDS (wrk duration per run, default 5), BENCH_REPEATS (runs per row, default 3: the
# row shows the median of each column), BENCH_FILE_MB (size of the served file, 10-100, default 64),
# BENCH_RANGE_KB (bytes per range GET, default 1024), BENCH_CONNECTIONS (default "1 4 16"), NGINX_WORKERS
# (default 1: our server has one network thread), BENCH_RESULTS (a file that receives the rows as
# tab-separated server, test, connections, requests/s, MB/s and each run's requests/s joined by commas,
# for bench/report.py). The servers of a row take turns run by run (the first one changes every run).
#
# The local server listens on every interface (it always does); when this script may make a network
# namespace (as root) it runs everything in a new one that has only the loopback interface, so nothing is
# reachable from outside even for the length of the run.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
serve=${1:-$here/../build/bench/bench/localserver_serve}
secs=${BENCH_SECONDS:-5}
file_mb=${BENCH_FILE_MB:-64}
range_kb=${BENCH_RANGE_KB:-1024}
conns=${BENCH_CONNECTIONS:-1 4 16}
workers=${NGINX_WORKERS:-1}
repeats=${BENCH_REPEATS:-3}
results=${BENCH_RESULTS:-}

if [ -z "${SE_BENCH_NETNS:-}" ]; then
  if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
    exec env SE_BENCH_NETNS=1 unshare -n -- bash "$0" "$@"
  fi
  echo "note: no network namespace available; the local server listens on every interface during the run"
else
  ip link set lo up
fi

for tool in wrk python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 0; }
done
nginx=$(command -v nginx || true)
[ -n "$nginx" ] || [ ! -x /usr/sbin/nginx ] || nginx=/usr/sbin/nginx
[ -n "$nginx" ] || { echo "skipped: nginx is not installed"; exit 0; }
[ -x "$serve" ] || { echo "no server program at $serve (build with SE_BUILD_BENCH=ON)" >&2; exit 1; }
if [ "$file_mb" -lt 10 ] || [ "$file_mb" -gt 100 ]; then
  echo "BENCH_FILE_MB must be 10-100" >&2
  exit 1
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/se-localserver-bench.XXXXXX")
serve_pid=""
nginx_pid=""
stop_all() {
  [ -n "$serve_pid" ] && kill -TERM "$serve_pid" 2>/dev/null && wait "$serve_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill -QUIT "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

# nginx's workers may run as another user: the served tree must be readable by all.
chmod 755 "$tmp"
mkdir -p "$tmp/www/media" "$tmp/nginx-temp"
file="$tmp/www/media/clip.mp4"
head -c $((file_mb << 20)) /dev/urandom >"$file"
chmod 644 "$file"
file_size=$(stat -c %s "$file")
piece=$((range_kb << 10))

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}
wait_port() {  # waits up to 10 s until 127.0.0.1:$1 accepts
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# Ours. It ends on its own after the longest this script can need, should the trap never run.
runs=$(( $(echo $conns | wc -w) * 5 * repeats ))
"$serve" "$file" $(( runs * (secs + 15) + 120 )) >"$tmp/serve.out" 2>"$tmp/serve.err" &
serve_pid=$!
ours=""
for _ in $(seq 100); do
  ours=$(sed -n 's/^port \([0-9]*\)$/\1/p' "$tmp/serve.out")
  [ -n "$ours" ] && break
  kill -0 "$serve_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$ours" ] || { echo "the local server did not start:" >&2; cat "$tmp/serve.err" >&2; exit 1; }

# nginx with a temporary prefix, listening on 127.0.0.1 only.
port_on=$(free_port)
port_off=$(free_port)
user_line=""
[ "$(id -u)" -ne 0 ] || user_line="user nobody nogroup;"
cat >"$tmp/nginx.conf" <<EOF
worker_processes $workers;
pid $tmp/nginx.pid;
error_log $tmp/nginx-error.log warn;
$user_line
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 10000000;
  keepalive_timeout 60s;
  client_body_temp_path $tmp/nginx-temp/body;
  proxy_temp_path $tmp/nginx-temp/proxy;
  fastcgi_temp_path $tmp/nginx-temp/fastcgi;
  uwsgi_temp_path $tmp/nginx-temp/uwsgi;
  scgi_temp_path $tmp/nginx-temp/scgi;
  types { video/mp4 mp4; }
  default_type application/octet-stream;
  server { listen 127.0.0.1:$port_on; root $tmp/www; sendfile on; tcp_nopush on; }
  server { listen 127.0.0.1:$port_off; root $tmp/www; sendfile off; }
}
EOF
"$nginx" -p "$tmp/" -c "$tmp/nginx.conf" -e "$tmp/nginx-error.log" -g 'daemon off;' &
nginx_pid=$!
if ! wait_port "$port_on" || ! wait_port "$port_off"; then
  echo "nginx did not start:" >&2
  cat "$tmp/nginx-error.log" >&2 || true
  exit 1
fi

# Both answer alike before any load: 404 for an unknown name, 206 with the right bytes for a range.
python3 - "$file" "$ours" "$port_on" "$port_off" <<'EOF'
import http.client, sys
data = open(sys.argv[1], "rb").read()
for port in map(int, sys.argv[2:]):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    c.request("GET", "/none/x")
    r = c.getresponse(); r.read()
    assert r.status == 404, (port, r.status)
    first, last = 1000, 1000 + 300000 - 1
    c.request("GET", "/media/clip.mp4", headers={"Range": "bytes=%d-%d" % (first, last)})
    r = c.getresponse(); body = r.read()
    assert r.status == 206 and body == data[first:last + 1], (port, r.status, len(body))
    assert r.getheader("Content-Range") == "bytes %d-%d/%d" % (first, last, len(data)), port
    c.request("GET", "/media/clip.mp4")
    r = c.getresponse(); body = r.read()
    assert r.status == 200 and body == data, (port, r.status, len(body))
EOF

# wrk scripts: one line of results at the end; range GETs pick a random aligned piece of the file.
cat >"$tmp/report.lua" <<'EOF'
done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format("RESULT %d %d %d %.1f %.1f %d %d\n", summary.requests, summary.bytes,
    summary.duration, latency:percentile(50), latency:percentile(99),
    e.connect + e.read + e.write + e.timeout, e.status))
end
EOF
cat "$tmp/report.lua" >"$tmp/range.lua"
cat >>"$tmp/range.lua" <<EOF
local pieces = math.floor($file_size / $piece)
request = function()
  local first = math.random(0, pieces - 1) * $piece
  return wrk.format("GET", "/media/clip.mp4", { ["Range"] = "bytes=" .. first .. "-" .. (first + $piece - 1) })
end
EOF

printf '\nfile %d MiB, range GETs of %d KiB, wrk %ds per run, median of %d runs, nginx %s worker(s)\n' \
  "$file_mb" "$range_kb" "$secs" "$repeats" "$workers"
printf '%-22s %-7s %5s %12s %10s %10s %10s %8s %8s\n' server test conns 'requests/s' 'MB/s' 'p50 ms' 'p99 ms' 'sockerr' 'status!'
[ -z "$results" ] || : >"$results"
# One wrk run of a server's row: its RESULT line appended to the row's file (name test port connections lua
# path).
run_once() {
  local threads=$(( $4 < 4 ? $4 : 4 ))
  local line
  line=$(timeout $((secs + 30)) wrk -t"$threads" -c"$4" -d"${secs}s" --timeout 10s -s "$5" \
           "http://127.0.0.1:$3$6" 2>&1 | grep '^RESULT' || true)
  [ -z "$line" ] || printf '%s\n' "$line" >>"$tmp/runs.$2.$4.${1// /_}"
}
# The median of each column of a row's runs, printed; with BENCH_RESULTS, its line there and each run's
# requests/s (name test connections).
summarize() {
  local file="$tmp/runs.$2.$3.${1// /_}"
  if [ ! -s "$file" ]; then
    printf '%-22s %-7s %5s %12s\n' "$1" "$2" "$3" 'wrk failed'
    return
  fi
  # Non-2xx/3xx replies are expected for the 404 test; for ranges they count as failures.
  python3 -c '
import statistics, sys
name, test, conns, results = sys.argv[1:5]
rows = []
for line in sys.stdin:
    f = line.split()
    if len(f) < 8:
        continue
    req, byt, dur, p50, p99, err, st = (float(x) for x in f[1:8])
    s = dur / 1e6
    rows.append((req / s, byt / s / 1e6, p50 / 1000, p99 / 1000, err, st))
m = [statistics.median(c) for c in zip(*rows)]
status = "-" if test == "404" else "%d" % m[5]
print("%-22s %-7s %5d %12.0f %10.1f %10.3f %10.3f %8d %8s" % (name, test, int(conns), m[0], m[1], m[2], m[3], m[4], status))
if results:
    with open(results, "a") as out:
        out.write("%s\t%s\t%s\t%.1f\t%.2f\t%s\n" % (name, test, conns, m[0], m[1], ",".join("%.1f" % r[0] for r in rows)))
' "$1" "$2" "$3" "$results" <"$file"
}
# The servers of a row take turns: each repetition runs all of them, the first of them changing from one
# repetition to the next, so that no server is always measured first on a machine the others have just
# loaded.
rows() {  # test connections lua path, then the servers as name:port
  local test=$1 c=$2 lua=$3 path=$4
  shift 4
  local servers=("$@") n=$# rep i
  for rep in $(seq "$repeats"); do
    for i in $(seq 0 $((n - 1))); do
      local entry=${servers[$(( (i + rep - 1) % n ))]}
      run_once "${entry%:*}" "$test" "${entry##*:}" "$c" "$lua" "$path"
    done
  done
}
for c in $conns; do rows 404 "$c" "$tmp/report.lua" /none/x "local server:$ours" "nginx:$port_on"; done
for c in $conns; do
  rows range "$c" "$tmp/range.lua" /media/clip.mp4 "local server:$ours" "nginx sendfile on:$port_on" \
    "nginx sendfile off:$port_off"
done
for c in $conns; do summarize "local server" 404 "$c"; done
for c in $conns; do summarize "nginx" 404 "$c"; done
for c in $conns; do summarize "local server" range "$c"; done
for c in $conns; do summarize "nginx sendfile on" range "$c"; done
for c in $conns; do summarize "nginx sendfile off" range "$c"; done
