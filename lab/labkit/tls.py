"""The lab's certificate authority, made afresh at every start, and the
namespace's CA bundle: the machine's own plus the lab's authority, bound over
the system bundle so that clients verify the HTTPS host with their defaults."""

import os
import ssl
import subprocess

SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
DAYS = 30


class TlsError(Exception):
    pass


def _openssl(*args, cwd):
    try:
        done = subprocess.run(["openssl", *args], cwd=cwd, capture_output=True, text=True)
    except FileNotFoundError as e:
        raise TlsError("openssl is not installed (scripts/setup installs it)") from e
    if done.returncode != 0:
        raise TlsError(f"openssl {args[0]}: {done.stderr.strip()}")


def make_authority(folder, host_names):
    """Writes ca.pem (the authority), server.pem and server.key (a certificate
    for `host_names`, signed by it) into `folder`; P-256 keys, made in
    milliseconds."""
    os.makedirs(folder, exist_ok=True)
    curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    _openssl("req", "-x509", *curve, "-keyout", "ca.key", "-out", "ca.pem", "-days", str(DAYS),
             "-subj", "/O=netdiag lab/CN=netdiag lab certificate authority",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    _openssl("req", *curve, "-keyout", "server.key", "-out", "server.csr",
             "-subj", f"/O=netdiag lab/CN={host_names[0]}", cwd=folder)
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("basicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=serverAuth\n"
                "subjectAltName=" + ",".join(f"DNS:{h}" for h in host_names) + "\n")
    _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
             "-CAcreateserial", "-days", str(DAYS), "-extfile", "server.ext",
             "-out", "server.pem", cwd=folder)
    return os.path.join(folder, "ca.pem")


def server_context(folder):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
    return context


def bundle_text(folder):
    """The machine's bundle with the lab's authority after it."""
    try:
        with open(SYSTEM_BUNDLE, encoding="ascii", errors="replace") as f:
            system = f.read()
    except OSError as e:
        raise TlsError(f"cannot read {SYSTEM_BUNDLE} ({e.strerror}); install ca-certificates "
                       "(scripts/setup)") from e
    with open(os.path.join(folder, "ca.pem"), encoding="ascii") as f:
        lab = f.read()
    if system and not system.endswith("\n"):
        system += "\n"
    return system + "# netdiag lab certificate authority\n" + lab
