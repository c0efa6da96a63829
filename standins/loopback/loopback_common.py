"""What the loopback build server and the forward proxy share: their command-line options for
the life cycle, the port file, the journal, and the watcher that ends them.

Both are started by Windows test programs under Wine as real Unix processes that the starter
cannot wait for or end (Wine starts them detached, with no process handle). So each one ends by
itself, whichever comes first:
  * with --watch-stdin, its standard input reaches its end or fails. The Windows starter passes
    one end of a connected socket as standard input and holds the other: closing it, or the
    starter's end for whatever reason (a crash included), ends the server. (A Windows pipe does
    not reach a Unix program under Wine; a socket does.)
  * the stop file (--stop-file) exists (for a start by hand);
  * --max-seconds have passed since the start (a safety limit, default 900).
On the way out it removes its port file: a starter that sees the port file gone knows it ended,
and standard error (--error-log) gets one line "ended: <starter gone|stop file|time limit>".

Python 3 standard library only; run with /usr/bin/python3.
"""

import argparse
import http.server
import os
import select
import sys
import threading
import time

WATCH_INTERVAL_SECONDS = 0.05
CHUNK_BYTES = 64 * 1024


def add_life_cycle_options(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--port-file", required=True,
                        help="written with the listening port (decimal, one line) once listening")
    parser.add_argument("--journal", required=True, help="one line per request is appended here")
    parser.add_argument("--stop-file", help="the process ends soon after this file appears")
    parser.add_argument("--watch-stdin", action="store_true",
                        help="the process ends soon after its standard input ends")
    parser.add_argument("--max-seconds", type=float, default=900.0,
                        help="the process ends after this many seconds in any case")
    parser.add_argument("--error-log", help="standard error goes here (default: nowhere)")


WATCHED_DESCRIPTOR = 3  # where a watched standard input is kept


def detach_standard_streams(error_log, watch_stdin):
    """Drops the standard streams and every other descriptor inherited from the starter,
    keeping a watched standard input as descriptor 3.

    A Windows starter under Wine may pass its own standard output (often the pipe a test runner
    waits on) and Wine passes some descriptors of its own; holding them would keep others
    waiting."""
    if watch_stdin:
        os.dup2(0, WATCHED_DESCRIPTOR)
    null = os.open(os.devnull, os.O_RDWR)
    error = null
    if error_log:
        error = os.open(error_log, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
    os.dup2(null, 0)
    os.dup2(null, 1)
    os.dup2(error, 2)
    os.closerange(WATCHED_DESCRIPTOR + 1 if watch_stdin else WATCHED_DESCRIPTOR, 4096)
    sys.stdout = open(1, "w", closefd=False)
    sys.stderr = open(2, "w", buffering=1, closefd=False)


class Journal:
    """Appends whole lines, one write and one flush each, from any thread."""

    def __init__(self, path: str):
        self._file = open(path, "a", encoding="utf-8", newline="\n")
        self._lock = threading.Lock()

    def write(self, line: str) -> None:
        with self._lock:
            self._file.write(line + "\n")
            self._file.flush()


class ThreadingServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False
    request_queue_size = 64


def _starter_gone(timeout: float) -> bool:
    """Waits up to `timeout` on the watched standard input; true once it has ended or failed.
    Wine hands the socket over non-blocking; anything the starter sends is ignored."""
    try:
        readable, _, _ = select.select([WATCHED_DESCRIPTOR], [], [], timeout)
        if not readable:
            return False
        return not os.read(WATCHED_DESCRIPTOR, 4096)
    except BlockingIOError:
        return False
    except OSError:
        return True


def _write_port_file(path: str, port: int) -> None:
    # Written aside and renamed, so a reader never sees a half-written number.
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="ascii") as out:
        out.write("%d\n" % port)
    os.replace(temporary, path)


def serve(server: ThreadingServer, options) -> int:
    """Publishes the port, serves until one of the end conditions holds, then cleans up."""
    reason = []

    def watch() -> None:
        deadline = time.monotonic() + options.max_seconds
        while True:
            if options.watch_stdin and _starter_gone(WATCH_INTERVAL_SECONDS):
                reason.append("starter gone")
            elif options.stop_file and os.path.exists(options.stop_file):
                reason.append("stop file")
            elif time.monotonic() >= deadline:
                reason.append("time limit")
            if reason:
                server.shutdown()
                return
            if not options.watch_stdin:
                time.sleep(WATCH_INTERVAL_SECONDS)

    watcher = threading.Thread(target=watch, daemon=True)
    watcher.start()
    _write_port_file(options.port_file, server.server_address[1])
    try:
        server.serve_forever(poll_interval=WATCH_INTERVAL_SECONDS)
    finally:
        server.server_close()
        try:
            os.remove(options.port_file)
        except OSError:
            pass
    print("ended: %s" % (reason[0] if reason else "serve_forever returned"), file=sys.stderr)
    return 0


def run(main) -> None:
    """Runs `main()` and leaves at once with its code, without waiting for connection threads."""
    try:
        code = main()
    except SystemExit as leaving:  # argparse's answer to bad options
        code = leaving.code if isinstance(leaving.code, int) else 2
    except BaseException:  # noqa: BLE001 - reported, then the process ends all the same
        import traceback
        traceback.print_exc()
        code = 1
    sys.stderr.flush()
    os._exit(code)
