"""lab/run: starts the site's servers in a private network namespace and runs a command there."""

import argparse
import importlib.util
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile

from . import config

SETUP_FAILED = 125  # the lab itself could not start; COMMAND never ran

USAGE = ("lab/run [--fault F ...] [--logs DIR] [--site FILE] [--docroot DIR] [--video-mib N]\n"
         "               -- COMMAND [ARGS]\n"
         "faults: noresolve:KEY down:KEY ftp-login-refused:KEY ftp-upload-refused:KEY\n"
         "        ftp-stall:KEY feedback-folder-missing http-stall:PATH|KEY http-error:PATH\n"
         "        slow:PATH     (KEY: web upload_web v200 v300 v400 feedback ip1 ip2 static)")


def lab_dir():
    return os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def parse_args(argv):
    parser = argparse.ArgumentParser(prog="lab/run", usage=USAGE)
    parser.add_argument("--fault", action="append", default=[], metavar="F")
    parser.add_argument("--logs", metavar="DIR")
    parser.add_argument("--site", metavar="FILE")
    parser.add_argument("--docroot", metavar="DIR")
    parser.add_argument("--video-mib", type=int, default=config.DEFAULT_VIDEO_MIB, metavar="N")
    parser.add_argument("--inner", help=argparse.SUPPRESS)
    parser.add_argument("--remove-logs", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args(argv)
    if args.command and args.command[0] == "--":
        args.command = args.command[1:]
    if not args.command:
        parser.error("no COMMAND given (put it after --)")
    if args.video_mib < 0:
        parser.error("--video-mib: expected a whole number of MiB, 0 or more")
    if args.docroot is not None:
        if not os.path.isdir(args.docroot):
            parser.error(f"--docroot {args.docroot}: not a folder")
        args.docroot = os.path.abspath(args.docroot)
    return args


def load_site(args):
    site = config.load_site(args.site, args.fault)
    site.video_bytes = args.video_mib << 20
    site.docroot = args.docroot or ""
    return site


def fail(message, code=SETUP_FAILED):
    print(f"lab: {message}", file=sys.stderr)
    return code


# --- outside: find a way into a namespace and re-enter there


def _unshare_variants():
    plain = ["unshare", "--net", "--mount", "--propagation", "private"]
    user = ["unshare", "--user", "--map-root-user", "--net", "--mount", "--propagation", "private"]
    return [plain, user] if os.geteuid() == 0 else [user]


def outer(args):
    site_env = os.path.abspath(args.site or config.default_site_env(lab_dir()))
    try:
        config.load_site(site_env, args.fault)  # fail here, with the caller's terminal
    except config.ConfigError as e:
        hint = "" if args.site else " (build first, or name it with --site)"
        return fail(str(e) + hint, 2)
    tried = []
    for variant in _unshare_variants():
        probe = subprocess.run(variant + ["true"], capture_output=True, text=True)
        if probe.returncode == 0:
            break
        tried.append(f"'{' '.join(variant)}': {probe.stderr.strip() or 'failed'}")
    else:
        return fail("cannot make a private network namespace; tried " + "; ".join(tried) +
                    ". Run as root, or allow user namespaces "
                    "(sysctl kernel.unprivileged_userns_clone=1, user.max_user_namespaces > 0).")

    # Logs the caller asked for stay; a folder of our own choosing goes with the lab.
    logs = os.path.abspath(args.logs) if args.logs else tempfile.mkdtemp(prefix="netdiag-lab-")
    os.makedirs(logs, exist_ok=True)

    inner_args = ["--inner", os.readlink("/proc/self/ns/net"), "--site", site_env, "--logs", logs,
                  "--video-mib", str(args.video_mib)]
    if args.docroot:
        inner_args += ["--docroot", args.docroot]
    if not args.logs:
        inner_args.append("--remove-logs")
    for f in args.fault:
        inner_args += ["--fault", f]
    script = os.path.join(lab_dir(), "run")
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    os.execvp(variant[0], variant + [python, script] + inner_args + ["--"] + args.command)


# --- inside: set the place up, start the servers, run the command


def inner(args):
    from . import namespace  # needs the namespace's privileges only
    if importlib.util.find_spec("pyftpdlib") is None:
        return fail(f"{sys.executable} has no pyftpdlib; install python3-pyftpdlib (scripts/setup)")

    if namespace.netns_id() == args.inner:
        return fail("not inside a new network namespace; refusing to touch this one")
    try:
        return serve_and_run(args, load_site(args))
    finally:
        if args.remove_logs:
            shutil.rmtree(args.logs, ignore_errors=True)


def serve_and_run(args, site):
    from . import content, namespace, tls
    from .servers import Servers

    logs = args.logs
    for sub in ("etc", "dhcp", "ftp", "tls"):
        os.makedirs(os.path.join(logs, sub), exist_ok=True)
    tls_dir = os.path.join(logs, "tls")
    servers = Servers(site, logs)
    try:
        namespace.bring_up_loopback()
        adapter_kind = namespace.add_adapter()
        namespace.mount_sysfs()
        namespace.install_name_files(os.path.join(logs, "etc"), site)
        namespace.install_lease(os.path.join(logs, "dhcp"))
        ca = tls.make_authority(tls_dir, [site.hosts[k] for k in config.HTTPS_KEYS])
        namespace.install_ca_bundle(os.path.join(logs, "etc"), tls_dir)
        servers.start(tls_dir)
    except (namespace.SetupError, tls.TlsError, OSError) as e:
        servers.stop()
        return fail(f"setting up: {e}")

    # A proxy of the real network cannot be reached from here; the lab's site is
    # direct. Certificates are checked against the system bundle, which now
    # carries the lab's authority, so other bundles named by the caller go too.
    dropped = ("http_proxy", "https_proxy", "ftp_proxy", "all_proxy",
               "ssl_cert_file", "ssl_cert_dir", "curl_ca_bundle")
    env = {k: v for k, v in os.environ.items() if k.lower() not in dropped}
    env["NETDIAG_LAB"] = "1"
    env["NETDIAG_LAB_LOGS"] = logs
    env["NETDIAG_SITE_ENV"] = args.site
    env["NETDIAG_LAB_CA"] = ca
    env["NETDIAG_LAB_NOWHERE_HOST"] = site.nowhere_host
    env["NETDIAG_LAB_OFFLINE_HOST"] = site.offline_host
    env["NETDIAG_LAB_OFFLINE_ADDR"] = config.OFFLINE_ADDRESS
    env["NETDIAG_LAB_VIDEO_BYTES"] = str(site.video_bytes)
    for key in config.HOST_KEYS:
        env[f"NETDIAG_LAB_{key.upper()}_ADDR"] = config.ADDRESSES[key]
    with open(os.path.join(logs, "lab.json"), "w") as f:
        json.dump({"hosts": site.hosts, "addresses": config.ADDRESSES, "faults": args.fault,
                   "nowhere_host": site.nowhere_host, "offline_host": site.offline_host,
                   "offline_address": config.OFFLINE_ADDRESS, "video_bytes": site.video_bytes,
                   "docroot": site.docroot or None, "ca": ca,
                   "play_page": None if site.docroot else dict(zip(
                       ("served", "failing"), content.play_page_loads(site))),
                   "adapter": {"name": namespace.ADAPTER, "kind": adapter_kind,
                               "address": namespace.ADAPTER_ADDRESS,
                               "gateway": namespace.GATEWAY,
                               "dhcp_server": namespace.DHCP_SERVER}},
                  f, ensure_ascii=False, indent=1)
    try:
        return run_command(args.command, env)
    finally:
        servers.stop()


def run_command(command, env):
    try:
        child = subprocess.Popen(command, env=env)
    except OSError as e:
        return fail(f"cannot run {command[0]}: {e.strerror}", 127)

    # Ctrl-C reaches the command itself (same process group); the lab waits for
    # it and then stops its servers. Other stop signals are passed on.
    def forward(signum, frame):
        child.send_signal(signum)

    signal.signal(signal.SIGINT, signal.SIG_IGN)
    for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
        signal.signal(signum, forward)
    code = child.wait()
    return 128 - code if code < 0 else code


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    args = parse_args(argv)
    if args.inner:
        return inner(args)
    return outer(args)
