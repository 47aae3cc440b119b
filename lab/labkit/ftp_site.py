"""The site's FTP servers (pyftpdlib): the three upload servers and the feedback server."""

import logging
import os
import threading

from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.ioloop import IOLoop
from pyftpdlib.servers import FTPServer

from .jsonlog import JsonLog

UPLOAD_ACCOUNT = ("rarqtu6ajqt", "Hrawe7")
FEEDBACK_ACCOUNT = ("fstw8ay", "pKdWe41R")
FEEDBACK_FOLDER = "network_detect_report"

FULL_PERMS = "elradfmwMT"
NO_STORE_PERMS = "elrdfmMT"  # everything but storing (STOR/STOU/APPE answer 550)


class RefusingAuthorizer(DummyAuthorizer):
    def validate_authentication(self, username, password, handler):
        raise AuthenticationFailed("Login incorrect.")


class StallingDTPHandler(DTPHandler):
    """Accepts the data connection and never reads from it."""

    timeout = 0  # never give up on the client either

    def enable_receiving(self, type, cmd):
        super().enable_receiving(type, cmd)
        self.modify_ioloop_events(0)


class LoggingFTPHandler(FTPHandler):
    auth_failed_timeout = 0.5
    permit_foreign_addresses = False
    lab_log = None  # set per server

    def pre_process_command(self, line, cmd, arg):
        self.lab_log.write(client=self._peer(), dir="in", line=line)
        return super().pre_process_command(line, cmd, arg)

    def respond(self, resp, logfun=None):
        self.lab_log.write(client=self._peer(), dir="out", line=resp)
        if logfun is None:
            return super().respond(resp)
        return super().respond(resp, logfun)

    def on_file_received(self, file):
        self.lab_log.write(client=self._peer(), event="stored", path=file,
                           size=os.path.getsize(file))

    def on_incomplete_file_received(self, file):
        self.lab_log.write(client=self._peer(), event="incomplete", path=file)

    refused_suffixes = ()  # set per server: names it will not store

    def ftp_STOR(self, file, mode="w"):
        if file.lower().endswith(self.refused_suffixes):
            self.respond("550 Not enough privileges.")
            return None
        return super().ftp_STOR(file, mode)

    def _peer(self):
        return f"{self.remote_ip}:{self.remote_port}"


class FtpSite:
    """All FTP servers on one I/O loop, served from one thread."""

    def __init__(self, logs_dir):
        self.dir = os.path.join(logs_dir, "ftp")
        os.makedirs(self.dir, exist_ok=True)
        self.ioloop = IOLoop()
        self.logs = []
        self._stop = threading.Event()
        self._thread = None
        # pyftpdlib's own messages go to a file, not the command's terminal.
        lib_log = logging.getLogger("pyftpdlib")
        lib_log.addHandler(logging.FileHandler(os.path.join(self.dir, "pyftpdlib.log")))
        lib_log.setLevel(logging.INFO)
        lib_log.propagate = False

    def add(self, key, address, account, faults, folders=()):
        home = os.path.join(self.dir, key)
        os.makedirs(home, exist_ok=True)
        for folder in folders:
            os.makedirs(os.path.join(home, folder), exist_ok=True)
        authorizer = (RefusingAuthorizer() if key in faults.ftp_login_refused
                      else DummyAuthorizer())
        perms = NO_STORE_PERMS if key in faults.ftp_upload_refused else FULL_PERMS
        authorizer.add_user(account[0], account[1], home, perm=perms)
        log = JsonLog(os.path.join(self.dir, key + ".log"))
        self.logs.append(log)
        handler = type(f"FTPHandler_{key}", (LoggingFTPHandler,), {
            "authorizer": authorizer,
            "banner": f"{key} FTP server ready.",
            "lab_log": log,
            "dtp_handler": StallingDTPHandler if key in faults.ftp_stall else DTPHandler,
            "refused_suffixes": ((".har", ".html")
                                 if key == "feedback" and faults.feedback_trace_refused else ()),
        })
        FTPServer((address, 21), handler, ioloop=self.ioloop)  # binds and listens now

    def start(self):
        self._thread = threading.Thread(target=self._run, name="ftp", daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set() and self.ioloop.socket_map:
            self.ioloop.loop(timeout=0.1, blocking=False)
        self.ioloop.close()

    def stop(self):
        self._stop.set()
        if self._thread:
            self._thread.join(2)
        for log in self.logs:
            log.close()
