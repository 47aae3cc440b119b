"""The site's HTTP servers: one per host name, each on its own loopback address,
port 80 (443 with TLS for the static host)."""

import base64
import http.server
import ssl
import sys
import threading
import time
import urllib.parse
from dataclasses import dataclass

from . import content

SLOW_PIECES = 20  # a slow body arrives in this many pieces ...
SLOW_PAUSE = 0.15  # ... this far apart (about 3 s for any body)
TLS_HANDSHAKE_TIMEOUT = 10


@dataclass
class Request:
    method: str
    path: str
    query: str
    headers: list
    body: bytes


class LabServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, key, address, site, log, stop, tls=None):
        self.key = key
        self.site = site
        self.routes = content.routes_for(key, site)
        self.log = log
        self.stop = stop
        self.tls = tls  # an ssl.SSLContext for the HTTPS host
        super().__init__((address, 443 if tls else 80), Handler)

    def get_request(self):
        sock, client = super().get_request()
        if self.tls:
            # The handshake happens on the request's own thread (Handler.setup),
            # so a client that never completes it holds up nobody else.
            sock = self.tls.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, client

    def route(self, path):
        return self.routes.get(path)  # a dict of the site's paths, or a Docroot

    def handle_error(self, request, client_address):
        # A client that hangs up early is part of the game; keep the command's
        # terminal clean and note it in the log instead.
        error = sys.exc_info()[1]
        self.log.write(server=self.key, address=self.server_address[0],
                       client=f"{client_address[0]}:{client_address[1]}",
                       error=f"{type(error).__name__}: {error}")


class RecordingReader:
    """The connection's input as the handler reads it, keeping the lines read
    since the last reset: the request line and headers exactly as received."""

    def __init__(self, raw):
        self._raw = raw
        self.lines = []

    def readline(self, limit=-1):
        line = self._raw.readline(limit)
        self.lines.append(line)
        return line

    def take(self):
        data, self.lines = b"".join(self.lines), []
        return data

    def __getattr__(self, name):
        return getattr(self._raw, name)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def version_string(self):
        return "vidshare-httpd/1.0"

    def setup(self):
        if isinstance(self.request, ssl.SSLSocket):
            self.request.settimeout(TLS_HANDSHAKE_TIMEOUT)
            self.request.do_handshake()
            self.request.settimeout(None)
        super().setup()
        self.rfile = RecordingReader(self.rfile)

    def handle_one_request(self):
        self.rfile.take()  # what the last request left behind (its body's chunk lines)
        self.raw_response_headers = b""
        super().handle_one_request()

    def flush_headers(self):
        if hasattr(self, "_headers_buffer"):
            self.raw_response_headers = b"".join(self._headers_buffer)
        super().flush_headers()

    def do_GET(self):
        self._serve()

    do_POST = do_PUT = do_DELETE = do_OPTIONS = do_HEAD = do_GET

    def log_message(self, format, *args):
        pass  # everything worth keeping goes to the JSON log

    def _read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            body = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return body
                body += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def _serve(self):
        server = self.server
        faults = server.site.faults
        raw_request = self.rfile.take()
        target = urllib.parse.urlsplit(self.path)  # also takes absolute-form targets
        req = Request(self.command, target.path or "/", target.query,
                      list(self.headers.items()), self._read_body())

        fault = None
        route = server.route(req.path)
        extra = []
        if req.path in faults.http_error:
            fault, reply = "http-error", content.server_error(req.path)
        elif route is None or not route.accepts(req.query):
            reply = content.not_found(req.path)
        elif req.method not in route.methods:
            reply = content.not_allowed(req.method)
            extra = [("Allow", ", ".join(route.methods))]
        else:
            reply = route.answer(req)
        if faults.stalls(server.key, req.path):
            fault = "http-stall"
        elif fault is None and req.path in faults.slow:
            fault = "slow"

        body = reply.body
        self.send_response(reply.status)
        self.send_header("Content-Type", reply.content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in reply.headers + extra:
            self.send_header(name, value)
        self.end_headers()

        # Written once the headers are out and before the body, so a client
        # that has the whole answer finds its line in the log.
        server.log.write(
            server=server.key, address=server.server_address[0],
            client=f"{self.client_address[0]}:{self.client_address[1]}",
            method=req.method, host=self.headers.get("Host", ""), path=req.path,
            query=req.query, target=self.path, version=self.request_version,
            headers=req.headers, body=req.body.decode("utf-8", errors="replace"),
            body_base64=base64.b64encode(req.body).decode("ascii"),
            raw_request_base64=base64.b64encode(raw_request).decode("ascii"),
            raw_response_headers_base64=base64.b64encode(
                self.raw_response_headers).decode("ascii"),
            status=None if fault == "http-stall" else reply.status, fault=fault)

        if req.method == "HEAD":
            return
        pieces = _pieces(body)
        if fault == "http-stall":
            # Half the body, then nothing: the client sees a transfer that never ends.
            _send(self.wfile, pieces, len(body) // 2)
            self.wfile.flush()
            server.stop.wait()
            self.close_connection = True
        elif fault == "slow":
            size = max(1, -(-len(body) // SLOW_PIECES))
            for piece in _regroup(pieces, size):
                self.wfile.write(piece)
                self.wfile.flush()
                if server.stop.wait(SLOW_PAUSE):
                    break
        else:
            _send(self.wfile, pieces, len(body))


def _pieces(body):
    return body.chunks() if isinstance(body, content.Stream) else iter((body,))


def _send(out, pieces, limit):
    """Writes the first `limit` bytes of the body."""
    for piece in pieces:
        if limit <= 0:
            break
        out.write(piece[:limit])
        limit -= len(piece)


def _regroup(pieces, size):
    buffer = bytearray()
    for piece in pieces:
        buffer += piece
        while len(buffer) >= size:
            yield bytes(buffer[:size])
            del buffer[:size]
    if buffer:
        yield bytes(buffer)


def start(key, address, site, log, stop, tls=None):
    """Binds now (so the server is ready when this returns) and serves on a thread."""
    server = LabServer(key, address, site, log, stop, tls)
    thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1},
                              name=f"http-{key}", daemon=True)
    thread.start()
    return server


def stop_all(servers):
    threads = [threading.Thread(target=s.shutdown) for s in servers]
    for t in threads:
        t.start()
    deadline = time.monotonic() + 2
    for t, s in zip(threads, servers):
        t.join(max(0, deadline - time.monotonic()))
        s.server_close()
