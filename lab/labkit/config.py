"""What the lab serves: host names from the build's site.env, addresses, faults."""

import os
import urllib.parse
from dataclasses import dataclass, field

# Host keys in site.env order; each maps to <KEY>_HOST and gets its own address.
HOST_KEYS = ("web", "upload_web", "v200", "v300", "v400", "feedback", "ip1", "ip2", "static")
HTTP_KEYS = ("web", "upload_web", "ip1", "ip2", "static")
HTTPS_KEYS = ("static",)  # served with TLS on 443; the others on 80
FTP_KEYS = ("v200", "v300", "v400", "feedback")

# Two names of the lab's own that the play page refers to, so that a page load
# meets a failing part of each kind: one is in no hosts line, the other
# resolves to an address where nothing listens.
NOWHERE_LABEL = "nowhere"
OFFLINE_LABEL = "offline"
OFFLINE_ADDRESS = "127.0.0.13"

DEFAULT_VIDEO_MIB = 1

# Fixed, so that tests and notes can name them.
ADDRESSES = {
    "web": "127.0.0.10",
    "upload_web": "127.0.0.11",
    "v200": "127.0.0.20",
    "v300": "127.0.0.30",
    "v400": "127.0.0.40",
    "feedback": "127.0.0.50",
    "ip1": "127.0.0.61",
    "ip2": "127.0.0.62",
    "static": "127.0.0.12",
}

# Faults that take a host key, a path (or host), or nothing.
KEY_FAULTS = ("noresolve", "down", "ftp-login-refused", "ftp-upload-refused", "ftp-stall")
FTP_ONLY_FAULTS = ("ftp-login-refused", "ftp-upload-refused", "ftp-stall")
PATH_FAULTS = ("http-error", "slow")
PLAIN_FAULTS = ("feedback-folder-missing",)


class ConfigError(Exception):
    pass


@dataclass
class Faults:
    noresolve: set = field(default_factory=set)
    down: set = field(default_factory=set)
    ftp_login_refused: set = field(default_factory=set)
    ftp_upload_refused: set = field(default_factory=set)
    ftp_stall: set = field(default_factory=set)
    http_error: set = field(default_factory=set)  # paths
    slow: set = field(default_factory=set)  # paths
    http_stall: set = field(default_factory=set)  # paths ("/...") or host keys
    feedback_folder_missing: bool = False

    def stalls(self, key, path):
        return path in self.http_stall or key in self.http_stall


@dataclass
class Site:
    hosts: dict  # key -> host name
    example_address: str
    faults: Faults
    nowhere_host: str = ""  # resolves nowhere
    offline_host: str = ""  # resolves to OFFLINE_ADDRESS, where nothing listens
    video_bytes: int = DEFAULT_VIDEO_MIB << 20
    docroot: str = ""  # the web host serves this folder instead of its own pages

    @property
    def play_path(self):
        return urllib.parse.urlsplit(self.example_address).path or "/"

    def address(self, key):
        return ADDRESSES[key]


def read_site_env(path):
    values = {}
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if not line or line.startswith("#") or "=" not in line:
                    continue
                name, value = line.split("=", 1)
                values[name.strip()] = value.strip()
    except OSError as e:
        raise ConfigError(f"cannot read the site file {path}: {e.strerror}") from e
    return values


def _host_key(fault, arg, keys=HOST_KEYS):
    key = arg.lower()
    if key not in keys:
        raise ConfigError(f"--fault {fault}:{arg}: host key must be one of {', '.join(keys)}")
    return key


def parse_faults(specs, hosts):
    faults = Faults()
    for spec in specs:
        name, _, arg = spec.partition(":")
        if name in PLAIN_FAULTS:
            if arg:
                raise ConfigError(f"--fault {name} takes no argument")
            faults.feedback_folder_missing = True
        elif name in KEY_FAULTS:
            keys = FTP_KEYS if name in FTP_ONLY_FAULTS else HOST_KEYS
            getattr(faults, name.replace("-", "_")).add(_host_key(name, arg, keys))
        elif name in PATH_FAULTS:
            if not arg.startswith("/"):
                raise ConfigError(f"--fault {name}:{arg}: expected a path starting with /")
            getattr(faults, name.replace("-", "_")).add(arg)
        elif name == "http-stall":
            if arg.startswith("/"):
                faults.http_stall.add(arg)
            else:
                # A host key or one of the site's host names.
                by_name = {h.lower(): k for k, h in hosts.items()}
                key = by_name.get(arg.lower()) or _host_key(name, arg, HTTP_KEYS)
                faults.http_stall.add(key)
        else:
            raise ConfigError(f"unknown fault '{spec}' (see lab/README.md)")
    return faults


def default_site_env(lab_dir):
    return os.environ.get("NETDIAG_SITE_ENV") or os.path.join(
        os.path.dirname(lab_dir), "build", "site.env")


def load_site(site_env, fault_specs):
    values = read_site_env(site_env)
    hosts = {}
    for key in HOST_KEYS:
        name = values.get(key.upper() + "_HOST", "")
        if not name:
            raise ConfigError(f"{site_env} has no {key.upper()}_HOST")
        hosts[key] = name
    # Each name gets one address of its own, so names must differ.
    names = [h.lower() for h in hosts.values()]
    if len(set(names)) != len(names):
        raise ConfigError(f"{site_env}: two servers share a host name; the lab needs one each")
    example = values.get("EXAMPLE_ADDRESS") or f"http://{hosts['web']}/v/sample.html"
    # The failing names live beside the site's own, under the web host's domain.
    labels = hosts["web"].split(".", 1)
    domain = labels[1] if len(labels) == 2 and labels[1] else hosts["web"]
    nowhere, offline = f"{NOWHERE_LABEL}.{domain}", f"{OFFLINE_LABEL}.{domain}"
    if {nowhere.lower(), offline.lower()} & set(names):
        raise ConfigError(f"{site_env}: {nowhere} or {offline} is one of the site's own names")
    return Site(hosts=hosts, example_address=example, faults=parse_faults(fault_specs, hosts),
                nowhere_host=nowhere, offline_host=offline)
