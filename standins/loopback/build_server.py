#!/usr/bin/python3
"""A build server on 127.0.0.1 for tests: serves the files of --root by GET and HEAD.

Paths (after the first slash, percent-decoded, "/" separated, relative to --root):
  /<file>            the file with Content-Length; 404 when missing or not a file
  /chunked/<file>    the same file in Transfer-Encoding: chunked
  /nolength/<file>   the same file without Content-Length, ended by closing the connection
  /short/<file>      announces the whole Content-Length, sends only the first half of the
                     body (rounded down) and closes the connection
  /redirect/<rest>   302 with "Location: /<rest>" (which may itself carry a prefix)
A path with a ".." component is answered 404; other methods get 501 (not journalled).

Files are sent in chunks of 64 KiB; a file is never read whole into memory.

Journal (--journal, UTF-8, one line per request, flushed per line):
  <METHOD> <path as requested> <status>        e.g. "GET /chunked/sp.exe 200"

Life cycle (--port-file, --watch-stdin, --stop-file, --max-seconds, --error-log): see
loopback_common.py. Binds 127.0.0.1 on a free port.
"""

import argparse
import http.server
import os
import urllib.parse

import loopback_common

PREFIXES = ("/chunked/", "/nolength/", "/short/", "/redirect/")


class BuildServerHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "tvbuild/1.0"
    sys_version = ""

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def do_GET(self):
        self._answer(send_body=True)

    def do_HEAD(self):
        self._answer(send_body=False)

    def _journal(self, status: int) -> None:
        self.server.journal.write("%s %s %d" % (self.command, self.path, status))

    def _plain_answer(self, status: int, extra_headers=()) -> None:
        self.send_response(status)
        for name, value in extra_headers:
            self.send_header(name, value)
        self.send_header("Content-Length", "0")
        self.end_headers()
        self._journal(status)

    def _answer(self, send_body: bool) -> None:
        path = urllib.parse.urlsplit(self.path).path
        mode = ""
        for prefix in PREFIXES:
            if path.startswith(prefix):
                mode = prefix.strip("/")
                path = path[len(prefix) - 1:]
                break

        if mode == "redirect":
            self._plain_answer(302, [("Location", path)])
            return

        parts = [urllib.parse.unquote(part) for part in path.split("/") if part]
        local = os.path.join(self.server.root, *parts) if parts else ""
        if not parts or ".." in parts or not os.path.isfile(local):
            self._plain_answer(404)
            return

        try:
            source = open(local, "rb")
        except OSError:
            self._plain_answer(404)
            return
        with source:
            length = os.fstat(source.fileno()).st_size
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            if mode == "chunked":
                self.send_header("Transfer-Encoding", "chunked")
            elif mode == "nolength":
                self.send_header("Connection", "close")
                self.close_connection = True
            else:
                self.send_header("Content-Length", str(length))
                if mode == "short":
                    self.send_header("Connection", "close")
                    self.close_connection = True
            self.end_headers()
            # Journalled before the body: a reader that has the whole file has the line too.
            self._journal(200)
            if send_body:
                limit = length // 2 if mode == "short" else length
                self._send_body(source, limit, chunked=(mode == "chunked"))

    def _send_body(self, source, limit: int, chunked: bool) -> None:
        remaining = limit
        while remaining > 0:
            block = source.read(min(loopback_common.CHUNK_BYTES, remaining))
            if not block:
                break
            remaining -= len(block)
            if chunked:
                self.wfile.write(b"%X\r\n" % len(block) + block + b"\r\n")
            else:
                self.wfile.write(block)
        if chunked:
            self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, help="the folder whose files are served")
    loopback_common.add_life_cycle_options(parser)
    options = parser.parse_args()
    loopback_common.detach_standard_streams(options.error_log, options.watch_stdin)

    server = loopback_common.ThreadingServer(("127.0.0.1", 0), BuildServerHandler)
    server.root = os.path.abspath(options.root)
    server.journal = loopback_common.Journal(options.journal)
    return loopback_common.serve(server, options)


if __name__ == "__main__":
    loopback_common.run(main)
