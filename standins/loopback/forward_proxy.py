#!/usr/bin/python3
"""A forward HTTP proxy on 127.0.0.1 for tests: GET requests in absolute form
("GET http://host:port/path HTTP/1.1") are sent on to the named server and its answer streamed
back unchanged: status, headers, and the body with its Content-Length, in chunks
(Transfer-Encoding: chunked) or up to the close of the connection. Redirects are passed on,
not followed. A body that ends before its announced length ends the client's connection there.

Authentication: with --user, every request must carry
"Proxy-Authorization: Basic <base64 of user:password>" matching --user and --password; one
without it, or with other credentials, is answered 407 with
'Proxy-Authenticate: Basic realm="tvproxy"'. Without --user no authentication is asked for.

--host-map FROM=TO (repeatable) connects to TO where a request names FROM. FROM is a host
name or host:port, TO an address or address:port; "host:port" entries are tried first. A name
that the machine cannot resolve (tvbuild.invalid=127.0.0.1) gives URLs that only the proxy
can reach.

Answers of the proxy itself: 400 for a request not in absolute http:// form, 407 as above,
502 when the server cannot be reached; other methods get 501 (not journalled).

Journal (--journal, UTF-8, one line per request, flushed per line):
  GET <URL as requested> auth=ok|missing|wrong|none status=<status sent to the client>
e.g. "GET http://127.0.0.1:4242/torva.ini auth=missing status=407".

Life cycle (--port-file, --watch-stdin, --stop-file, --max-seconds, --error-log): see
loopback_common.py. Binds 127.0.0.1 on a free port.
"""

import argparse
import base64
import binascii
import http.client
import http.server
import urllib.parse

import loopback_common

HOP_BY_HOP = {"connection", "proxy-connection", "keep-alive", "proxy-authorization",
              "proxy-authenticate", "te", "trailer", "transfer-encoding", "upgrade"}
UPSTREAM_TIMEOUT_SECONDS = 60


class ForwardProxyHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "tvproxy/1.0"
    sys_version = ""

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def _journal(self, auth: str, status: int) -> None:
        self.server.journal.write("%s %s auth=%s status=%d" % (self.command, self.path, auth, status))

    def _own_answer(self, auth: str, status: int, extra_headers=()) -> None:
        self.send_response(status)
        for name, value in extra_headers:
            self.send_header(name, value)
        self.send_header("Content-Length", "0")
        self.end_headers()
        self._journal(auth, status)

    def _authentication(self) -> str:
        if self.server.credentials is None:
            return "none"
        offered = self.headers.get("Proxy-Authorization")
        if not offered:
            return "missing"
        scheme, _, token = offered.strip().partition(" ")
        if scheme.lower() != "basic":
            return "wrong"
        try:
            decoded = base64.b64decode(token.strip(), validate=True).decode("utf-8")
        except (binascii.Error, UnicodeDecodeError):
            return "wrong"
        return "ok" if decoded == self.server.credentials else "wrong"

    def _target(self, url: urllib.parse.SplitResult):
        host = url.hostname or ""
        port = url.port or 80
        mapped = self.server.host_map.get("%s:%d" % (host, port)) or self.server.host_map.get(host)
        if mapped:
            name, _, mapped_port = mapped.partition(":")
            return name, int(mapped_port) if mapped_port else port
        return host, port

    def do_GET(self):
        auth = self._authentication()
        url = urllib.parse.urlsplit(self.path)
        if url.scheme != "http" or not url.hostname:
            self._own_answer(auth, 400)
            return
        if auth in ("missing", "wrong"):
            self._own_answer(auth, 407, [("Proxy-Authenticate", 'Basic realm="tvproxy"')])
            return

        host, port = self._target(url)
        target_path = url.path or "/"
        if url.query:
            target_path += "?" + url.query
        headers = {name: value for name, value in self.headers.items() if name.lower() not in HOP_BY_HOP}
        upstream = http.client.HTTPConnection(host, port, timeout=UPSTREAM_TIMEOUT_SECONDS)
        try:
            try:
                upstream.request("GET", target_path, headers=headers)
                answer = upstream.getresponse()
            except (OSError, http.client.HTTPException):
                self._own_answer(auth, 502)
                return
            self._relay(auth, answer)
        finally:
            upstream.close()

    def _relay(self, auth: str, answer: http.client.HTTPResponse) -> None:
        self.send_response(answer.status, answer.reason)
        for name, value in answer.getheaders():
            if name.lower() not in HOP_BY_HOP and name.lower() != "content-length":
                self.send_header(name, value)
        if answer.chunked:
            self.send_header("Transfer-Encoding", "chunked")
        elif answer.length is not None:
            self.send_header("Content-Length", str(answer.length))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self._journal(auth, answer.status)

        complete = True
        try:
            while True:
                block = answer.read(loopback_common.CHUNK_BYTES)
                if not block:
                    break
                if answer.chunked:
                    self.wfile.write(b"%X\r\n" % len(block) + block + b"\r\n")
                else:
                    self.wfile.write(block)
        except (OSError, http.client.HTTPException):
            complete = False
        if answer.length:  # bytes still missing of the announced length
            complete = False
        if answer.chunked and complete:
            self.wfile.write(b"0\r\n\r\n")
        if not complete:
            self.close_connection = True
        self.wfile.flush()


def parse_host_map(parser: argparse.ArgumentParser, entries):
    host_map = {}
    for entry in entries:
        source, separator, target = entry.partition("=")
        if not separator or not source or not target:
            parser.error("--host-map wants FROM=TO, got %r" % entry)
        host_map[source.lower()] = target
    return host_map


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--user", help="the user name that Basic authentication must carry")
    parser.add_argument("--password", default="", help="the password that goes with --user")
    parser.add_argument("--host-map", action="append", default=[], metavar="FROM=TO",
                        help="connect to TO where a request names FROM (repeatable)")
    loopback_common.add_life_cycle_options(parser)
    options = parser.parse_args()
    host_map = parse_host_map(parser, options.host_map)
    loopback_common.detach_standard_streams(options.error_log, options.watch_stdin)

    server = loopback_common.ThreadingServer(("127.0.0.1", 0), ForwardProxyHandler)
    server.credentials = None if options.user is None else "%s:%s" % (options.user, options.password)
    server.host_map = host_map
    server.journal = loopback_common.Journal(options.journal)
    return loopback_common.serve(server, options)


if __name__ == "__main__":
    loopback_common.run(main)
