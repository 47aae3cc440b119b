"""Starts and stops every server of the site, minus those switched off."""

import os
import threading

from . import config, ftp_site, http_site, tls
from .jsonlog import JsonLog


class Servers:
    def __init__(self, site, logs):
        self.site = site
        self.logs = logs
        self.stopping = threading.Event()  # releases stalled replies
        self.http = []
        self.http_log = None
        self.ftp = None

    def start(self, tls_dir):
        """Every server listens when this returns."""
        faults = self.site.faults
        self.http_log = JsonLog(os.path.join(self.logs, "http.log"))
        for key in config.HTTP_KEYS:
            if key not in faults.down:
                context = tls.server_context(tls_dir) if key in config.HTTPS_KEYS else None
                self.http.append(http_site.start(key, config.ADDRESSES[key], self.site,
                                                 self.http_log, self.stopping, context))
        self.ftp = ftp_site.FtpSite(self.logs)
        for key in config.FTP_KEYS:
            if key in faults.down:
                continue
            if key == "feedback":
                account = ftp_site.FEEDBACK_ACCOUNT
                folders = () if faults.feedback_folder_missing else (ftp_site.FEEDBACK_FOLDER,)
            else:
                account, folders = ftp_site.UPLOAD_ACCOUNT, ()
            self.ftp.add(key, config.ADDRESSES[key], account, faults, folders)
        self.ftp.start()

    def stop(self):
        self.stopping.set()
        http_site.stop_all(self.http)
        if self.ftp:
            self.ftp.stop()
        if self.http_log:
            self.http_log.close()
