"""Append-only JSON-lines files that several server threads write to."""

import datetime
import json
import threading


def now():
    return datetime.datetime.now().isoformat(timespec="milliseconds")


class JsonLog:
    def __init__(self, path):
        self._file = open(path, "a", encoding="utf-8")
        self._lock = threading.Lock()

    def write(self, **record):
        line = json.dumps({"time": now(), **record}, ensure_ascii=False)
        with self._lock:
            if self._file.closed:
                return  # a late request while the lab shuts down
            self._file.write(line + "\n")
            # Flushed per line: tests read the log while the lab still runs.
            self._file.flush()

    def close(self):
        with self._lock:
            self._file.close()
