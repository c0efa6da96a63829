# Sourced by the benchmarks: starts the loopback build server for the rest of the script.
#
#   start_build_server <served folder> <state folder> <benchmark name>
#
# Sets `port`. The server watches its standard input, a FIFO that the script holds open on file
# descriptor 9: it ends with the script, however the script ends (close 9 or touch
# <state folder>/stop to end it sooner).
start_build_server() {
  local served=$1 state=$2 name=$3
  mkfifo "$state/life"
  /usr/bin/python3 "$bin/loopback/build_server.py" --root "$served" --port-file "$state/port" \
    --journal "$state/journal" --stop-file "$state/stop" --watch-stdin --max-seconds 1800 \
    --error-log "$state/stderr" <"$state/life" &
  exec 9>"$state/life"
  for _ in $(seq 200); do [[ -s "$state/port" ]] && break; sleep 0.05; done
  [[ -s "$state/port" ]] || { echo "$name: the build server did not start: $(cat "$state/stderr" 2>/dev/null)" >&2; exit 1; }
  port=$(cat "$state/port")
}
