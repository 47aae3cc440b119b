"""The site's HTTP servers: one per host name, each on its own loopback address, port 80."""

import base64
import http.server
import sys
import threading
import time
import urllib.parse
from dataclasses import dataclass

from . import content

SLOW_PIECES = 20  # a slow body arrives in this many pieces ...
SLOW_PAUSE = 0.15  # ... this far apart (about 3 s for any body)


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

    def __init__(self, key, address, site, log, stop):
        self.key = key
        self.site = site
        self.routes = content.routes_for(key, site)
        self.log = log
        self.stop = stop
        super().__init__((address, 80), Handler)

    def handle_error(self, request, client_address):
        # A client that hangs up early is part of the game; keep the command's
        # terminal clean and note it in the log instead.
        error = sys.exc_info()[1]
        self.log.write(server=self.key, address=self.server_address[0],
                       client=f"{client_address[0]}:{client_address[1]}",
                       error=f"{type(error).__name__}: {error}")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def version_string(self):
        return "vidshare-httpd/1.0"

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
        target = urllib.parse.urlsplit(self.path)  # also takes absolute-form targets
        req = Request(self.command, target.path or "/", target.query,
                      list(self.headers.items()), self._read_body())

        fault = None
        if req.path in faults.http_error:
            fault, reply = "http-error", content.server_error(req.path)
        elif req.path in server.routes:
            reply = server.routes[req.path](req)
        else:
            reply = content.not_found(req.path)
        if faults.stalls(server.key, req.path):
            fault = "http-stall"
        elif fault is None and req.path in faults.slow:
            fault = "slow"

        server.log.write(
            server=server.key, address=server.server_address[0],
            client=f"{self.client_address[0]}:{self.client_address[1]}",
            method=req.method, host=self.headers.get("Host", ""), path=req.path,
            query=req.query, target=self.path, version=self.request_version,
            headers=req.headers, body=req.body.decode("utf-8", errors="replace"),
            body_base64=base64.b64encode(req.body).decode("ascii"),
            status=None if fault == "http-stall" else reply.status, fault=fault)

        self.send_response(reply.status)
        self.send_header("Content-Type", reply.content_type)
        self.send_header("Content-Length", str(len(reply.body)))
        for name, value in reply.headers:
            self.send_header(name, value)
        self.end_headers()
        body = b"" if req.method == "HEAD" else reply.body
        if fault == "http-stall":
            # Half the body, then nothing: the client sees a transfer that never ends.
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            server.stop.wait()
            self.close_connection = True
        elif fault == "slow":
            piece = max(1, -(-len(body) // SLOW_PIECES))
            for i in range(0, len(body), piece):
                self.wfile.write(body[i:i + piece])
                self.wfile.flush()
                if server.stop.wait(SLOW_PAUSE):
                    break
        else:
            self.wfile.write(body)


def start(key, address, site, log, stop):
    """Binds now (so the server is ready when this returns) and serves on a thread."""
    server = LabServer(key, address, site, log, stop)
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
