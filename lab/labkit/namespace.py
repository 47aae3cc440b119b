"""Inside the fresh network and mount namespace: loopback, the lab's own name
files over the real ones, the one extra adapter and its DHCP lease."""

import ctypes
import datetime
import fcntl
import os
import socket
import struct
import subprocess
import sys
import threading

from . import tls
from .config import HOST_KEYS, ADDRESSES, OFFLINE_ADDRESS

MS_BIND = 0x1000
MS_REC = 0x4000

ADAPTER = "lab0"
ADAPTER_ADDRESS = "192.0.2.10"
ADAPTER_PREFIX = 24
GATEWAY = "192.0.2.1"
DHCP_SERVER = "192.0.2.1"
NAMESERVER = "127.0.0.53"  # loopback with nothing behind it: a DNS query fails at once

_libc = ctypes.CDLL(None, use_errno=True)


class SetupError(Exception):
    pass


def warn(message):
    print(f"lab: warning: {message}", file=sys.stderr)


def _mount(source, target, fstype=None, flags=0, data=None):
    enc = lambda s: s.encode() if s is not None else None
    if _libc.mount(enc(source), enc(target), enc(fstype), flags, enc(data)) != 0:
        err = ctypes.get_errno()
        raise SetupError(f"mount {source} on {target}: {os.strerror(err)}")


def bind(source, target):
    _mount(source, target, None, MS_BIND | MS_REC)


def ip(*args):
    done = subprocess.run(["ip", *args], capture_output=True, text=True)
    if done.returncode != 0:
        raise SetupError(f"ip {' '.join(args)}: {done.stderr.strip()}")


def netns_id():
    return os.readlink("/proc/self/ns/net")


# --- name files


def hosts_text(site):
    lines = ["127.0.0.1\tlocalhost", "::1\tlocalhost ip6-localhost ip6-loopback",
             f"127.0.1.1\t{socket.gethostname()}"]
    for key in HOST_KEYS:
        if key not in site.faults.noresolve:
            lines.append(f"{ADDRESSES[key]}\t{site.hosts[key]}")
    # site.nowhere_host is in no line: it must not resolve.
    lines.append(f"{OFFLINE_ADDRESS}\t{site.offline_host}")
    return "\n".join(lines) + "\n"


def nsswitch_text():
    """The machine's own, with host names taken from files only."""
    try:
        with open("/etc/nsswitch.conf") as f:
            lines = [l for l in f.read().splitlines() if not l.startswith("hosts:")]
    except OSError:
        lines = ["passwd: files", "group: files", "shadow: files"]
    return "\n".join(lines + ["hosts: files"]) + "\n"


def install_name_files(etc_dir, site):
    files = {
        "hosts": hosts_text(site),
        "resolv.conf": f"# the lab's own: no name server is reachable\nnameserver {NAMESERVER}\n",
        "nsswitch.conf": nsswitch_text(),
    }
    for name, text in files.items():
        path = os.path.join(etc_dir, name)
        with open(path, "w") as f:
            f.write(text)
        target = os.path.realpath("/etc/" + name)
        if not os.path.exists(target):
            # A dangling link (e.g. a resolver stub not running): the lab's own
            # nsswitch keeps look-ups on files anyway.
            if name == "resolv.conf":
                continue
            raise SetupError(f"/etc/{name} does not exist; nothing to bind over")
        bind(path, target)
    # A name-service cache would answer from the real hosts file.
    for cache in ("/run/nscd", "/var/run/nscd"):
        if os.path.isdir(cache) and os.listdir(cache):
            _mount("tmpfs", cache, "tmpfs", 0, "mode=0755")


def install_ca_bundle(etc_dir, tls_dir):
    """The system bundle plus the lab's authority, over the system bundle."""
    path = os.path.join(etc_dir, "ca-certificates.crt")
    with open(path, "w", encoding="ascii") as f:
        f.write(tls.bundle_text(tls_dir))
    bind(path, os.path.realpath(tls.SYSTEM_BUNDLE))


# --- the adapter


def _lease_text():
    def stamp(t):
        return f"{(t.isoweekday() % 7)} {t:%Y/%m/%d %H:%M:%S}"

    now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    day = datetime.timedelta(days=1)
    return f"""lease {{
  interface "{ADAPTER}";
  fixed-address {ADAPTER_ADDRESS};
  option subnet-mask 255.255.255.0;
  option routers {GATEWAY};
  option dhcp-lease-time 86400;
  option dhcp-message-type 5;
  option dhcp-server-identifier {DHCP_SERVER};
  option domain-name "lab.test";
  renew {stamp(now + day / 2)};
  rebind {stamp(now + day * 7 / 8)};
  expire {stamp(now + day)};
}}
"""


def install_lease(dhcp_dir):
    """Makes the lease appear as /var/lib/dhcp/dhclient.leases."""
    with open(os.path.join(dhcp_dir, "dhclient.leases"), "w") as f:
        f.write(_lease_text())
    if os.path.isdir("/var/lib/dhcp"):
        bind(dhcp_dir, "/var/lib/dhcp")
        return
    # No such folder on this machine: lay a tmpfs over /var/lib that carries
    # every original entry (bound back in) plus our dhcp folder.
    fd = os.open("/var/lib", os.O_RDONLY | os.O_DIRECTORY)
    try:
        entries = os.listdir(fd)
        _mount("tmpfs", "/var/lib", "tmpfs", 0, "mode=0755")
        for name in entries:
            original = f"/proc/self/fd/{fd}/{name}"
            target = "/var/lib/" + name
            try:
                if os.path.islink(original):
                    os.symlink(os.readlink(original), target)
                    continue
                if os.path.isdir(original):
                    os.mkdir(target)
                else:
                    open(target, "w").close()
                bind(original, target)
            except (SetupError, OSError) as e:
                warn(f"/var/lib/{name} is not visible in the lab: {e}")
        os.mkdir("/var/lib/dhcp")
        bind(dhcp_dir, "/var/lib/dhcp")
    finally:
        os.close(fd)


_TUNSETIFF = 0x400454CA
_IFF_TAP = 0x0002
_IFF_NO_PI = 0x1000


def _open_tap():
    """A tap device that this process holds: it has carrier, and whatever the
    kernel sends to it lands here and is dropped."""
    fd = os.open("/dev/net/tun", os.O_RDWR)
    fcntl.ioctl(fd, _TUNSETIFF, struct.pack("16sH", ADAPTER.encode(), _IFF_TAP | _IFF_NO_PI))

    def drain():
        while True:
            try:
                os.read(fd, 65536)
            except OSError:
                return

    threading.Thread(target=drain, name="tap-drain", daemon=True).start()
    return fd


def add_adapter():
    """Gives the namespace one adapter besides loopback; returns its kind, or
    None (with a warning) where no kind of device can be made.

    A dummy device drops everything; where the kernel lacks it, a tap device
    held by the lab does the same; a veth pair whose other end stays in the
    namespace is the last resort."""
    kind = None
    for attempt in ("dummy", "tap", "veth"):
        try:
            if attempt == "dummy":
                ip("link", "add", ADAPTER, "type", "dummy")
            elif attempt == "tap":
                _open_tap()
            else:
                ip("link", "add", ADAPTER, "type", "veth", "peer", "name", ADAPTER + "peer")
            kind = attempt
            break
        except (SetupError, OSError):
            continue
    if kind is None:
        warn("no adapter besides loopback: this kernel makes no dummy, tap or veth device")
        return None
    for name in (ADAPTER, ADAPTER + "peer"):
        try:
            with open(f"/proc/sys/net/ipv6/conf/{name}/disable_ipv6", "w") as f:
                f.write("1")  # no router solicitations or address probes
        except OSError:
            pass
    if kind == "veth":
        ip("link", "set", ADAPTER + "peer", "up")
    ip("addr", "add", f"{ADAPTER_ADDRESS}/{ADAPTER_PREFIX}", "dev", ADAPTER)
    ip("link", "set", ADAPTER, "up")
    ip("route", "add", "default", "via", GATEWAY, "dev", ADAPTER)
    return kind


def bring_up_loopback():
    ip("link", "set", "lo", "up")


def mount_sysfs():
    """A sysfs of this namespace, so /sys/class/net shows the lab's adapters
    (the same as 'ip netns exec' does)."""
    try:
        _mount("sysfs", "/sys", "sysfs", 0)
    except SetupError as e:
        warn(f"/sys/class/net still shows the machine's adapters: {e}")
