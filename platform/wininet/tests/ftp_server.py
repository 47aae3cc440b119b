#!/usr/bin/python3
"""A small FTP server for the wininet tests and the upload benchmark.

Serves ROOT on a loopback port (0 picks a free one), prints "PORT <n>" on
standard output once it listens, logs every command it receives as
"<connection> <COMMAND> <argument>" and every stored file as
"<connection> STORED <path> <bytes>" into the log file, and can misbehave on
purpose (--fault, repeatable):

  refuse-login   every log-in is answered with 530
  refuse-stor    every STOR is answered with 550
  stall-data     the first chunk of an upload is read, then the data
                 connection is left open and never read again
  stall-reply    the upload is read to its end, but its final reply never comes

It stops by itself after --lifetime seconds, so a crashed test leaves nothing
running for long.
"""
import argparse
import itertools
import os
import sys
import threading

from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--user", action="append", default=[], help="NAME:PASSWORD")
    parser.add_argument("--log", default=os.devnull)
    parser.add_argument("--fault", action="append", default=[],
                        choices=["refuse-login", "refuse-stor", "stall-data", "stall-reply"])
    parser.add_argument("--lifetime", type=float, default=600)
    args = parser.parse_args()

    faults = set(args.fault)
    log = open(args.log, "a", buffering=1, encoding="utf-8")
    counter = itertools.count(1)

    class Authorizer(DummyAuthorizer):
        def validate_authentication(self, username, password, handler):
            if "refuse-login" in faults:
                raise AuthenticationFailed("Login refused.")
            super().validate_authentication(username, password, handler)

    authorizer = Authorizer()
    for account in args.user:
        name, _, password = account.partition(":")
        authorizer.add_user(name, password, args.root, perm="elradfmwMT")

    class StallingDTP(DTPHandler):
        stalled = []

        def handle_read(self):
            super().handle_read()
            if "stall-data" in faults and self.tot_bytes_received > 0:
                # Keep the socket open but stop reading: the sender's buffers
                # fill and its transfer stands still.
                self.del_channel()
                StallingDTP.stalled.append(self)

        handle_read_event = handle_read

    class Handler(FTPHandler):
        dtp_handler = StallingDTP
        # Idle control connections stay open long enough for any test, and a
        # refused log-in is answered at once.
        timeout = 600
        auth_failed_timeout = 0.1

        def on_connect(self):
            self.conn_id = next(counter)

        def pre_process_command(self, line, cmd, arg):
            shown = "****" if cmd == "PASS" else (arg or "")
            log.write("%d %s %s\n" % (self.conn_id, cmd, shown))
            super().pre_process_command(line, cmd, arg)

        def ftp_STOR(self, file, mode="w"):
            if "refuse-stor" in faults:
                self.respond("550 Upload refused.")
                return None
            return super().ftp_STOR(file, mode)

        def respond(self, resp, logfun=None):
            if "stall-reply" in faults and resp.startswith("226"):
                return
            if logfun is None:
                super().respond(resp)
            else:
                super().respond(resp, logfun)

        def on_file_received(self, file):
            log.write("%d STORED %s %d\n" % (self.conn_id, file, os.path.getsize(file)))

    Handler.authorizer = authorizer
    Handler.banner = "Test FTP server ready."
    server = FTPServer((args.host, args.port), Handler)
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    timer = threading.Timer(args.lifetime, os._exit, args=(0,))
    timer.daemon = True
    timer.start()
    try:
        server.serve_forever()
    except Exception:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
