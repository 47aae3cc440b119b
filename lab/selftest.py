#!/usr/bin/python3
"""Checks the lab from inside (modes 'site' and 'faults', run under lab/run) and
from outside (mode 'runner', which starts lab/run itself).

Every request goes to the lab's loopback addresses only."""

import base64
import ftplib
import hashlib
import io
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse

LAB_DIR = os.path.dirname(os.path.abspath(__file__))
KEYS = ("web", "upload_web", "v200", "v300", "v400", "feedback", "ip1", "ip2")
UPLOAD_ACCOUNT = ("rarqtu6ajqt", "Hrawe7")
FEEDBACK_ACCOUNT = ("fstw8ay", "pKdWe41R")
TOKEN_KEY = b"hRw~unp#"

results = []


def check(name, condition, detail=""):
    results.append(bool(condition))
    print(f"{'ok  ' if condition else 'FAIL'} {name}" + ("" if condition else f": {detail}"))


def finish():
    passed = sum(results)
    print(f"{passed} passed, {len(results) - passed} failed")
    return 0 if passed == len(results) else 1


# --- helpers inside the lab


def site():
    with open(os.environ["NETDIAG_SITE_ENV"], encoding="utf-8") as f:
        values = dict(line.strip().split("=", 1) for line in f if "=" in line
                      and not line.startswith("#"))
    return {k: values[k.upper() + "_HOST"] for k in KEYS}, values["EXAMPLE_ADDRESS"]


def addr(key):
    return os.environ[f"NETDIAG_LAB_{key.upper()}_ADDR"]


def logs(*parts):
    return os.path.join(os.environ["NETDIAG_LAB_LOGS"], *parts)


def curl(url, *args, max_time=5):
    """Returns (exit code, status, headers text, body bytes)."""
    with tempfile.TemporaryDirectory() as tmp:
        head, body = os.path.join(tmp, "h"), os.path.join(tmp, "b")
        done = subprocess.run(["curl", "-sS", "--noproxy", "*", "--max-time", str(max_time),
                               "-D", head, "-o", body, "-w", "%{http_code}", *args, url],
                              capture_output=True, text=True)

        def read(path, mode):
            if not os.path.exists(path):
                return "" if mode == "r" else b""
            with open(path, mode) as f:
                return f.read()

        return done.returncode, int(done.stdout or 0), read(head, "r"), read(body, "rb")


def http_log():
    with open(logs("http.log"), encoding="utf-8") as f:
        return [json.loads(line) for line in f]


def ftp_log(key):
    with open(logs("ftp", key + ".log"), encoding="utf-8") as f:
        return [json.loads(line) for line in f]


def ftp_connect(key, account, host=None):
    ftp = ftplib.FTP(timeout=5)
    ftp.connect(host or addr(key), 21)
    ftp.login(*account)
    return ftp


def raises(fn, kind):
    try:
        fn()
    except kind as e:
        return e
    except Exception as e:  # noqa: BLE001 - reported as the wrong failure
        return f"unexpected {type(e).__name__}: {e}"
    return None


def token_for(showurl, t):
    return hashlib.md5(TOKEN_KEY + t + showurl).hexdigest().encode()


def form(showurl, t, token, encode=True):
    value = urllib.parse.quote_from_bytes(showurl, safe="").encode() if encode else showurl
    return b"showurl=" + value + b"&t=" + t + b"&token=" + token


# --- mode 'site': everything answers as the tool expects


def check_names(hosts):
    for key in KEYS:
        try:
            got = socket.gethostbyname(hosts[key])
        except OSError as e:
            got = str(e)
        check(f"{hosts[key]} resolves to {addr(key)}", got == addr(key), got)
    outside = raises(lambda: socket.getaddrinfo("www.example.com", 80), socket.gaierror)
    check("a name outside the site does not resolve", isinstance(outside, socket.gaierror),
          outside)


def check_play_page(hosts, example):
    web = hosts["web"]
    code, status, _, page = curl(example)
    check("play page answers", code == 0 and status == 200 and b"<video" in page, (code, status))
    # Each row: path, status, a header the browser must see, the body's first bytes.
    rows = [
        ("/static/site.css", 200, "Content-Type: text/css", b"body"),
        ("/static/player.js", 200, "Content-Type: application/javascript", b"var player"),
        ("/static/logo.png", 200, "Content-Type: image/png", b"\x89PNG"),
        ("/static/bg.png", 200, "Content-Type: image/png", b"\x89PNG"),
        ("/static/ad.gif", 200, "Content-Type: image/gif", b"GIF89a"),
        ("/media/sample.flv", 200, "Content-Type: video/x-flv", b"FLV\x01"),
        ("/go/poster", 302, f"Location: http://{web}/static/poster.png", b""),
        ("/static/poster.png", 200, "Content-Type: image/png", b"\x89PNG"),
        ("/static/missing.js", 404, "Content-Type: text/html", b"<html>"),
        ("/stat/pv.gif", 200, "Set-Cookie: vs_uid=", b"GIF89a"),
        ("/v/frame.html", 200, 'P3P: CP="', b"<!DOCTYPE html>"),
    ]
    for path, want_status, header, start in rows:
        if path not in ("/static/bg.png", "/static/ad.gif", "/static/poster.png"):
            check(f"play page refers to {path}", path.encode() in page)
        code, status, head, body = curl(f"http://{web}{path}")
        check(f"{path} answers {want_status}",
              code == 0 and status == want_status and header in head and body.startswith(start),
              (code, status, head[:200], body[:20]))


def check_upload_web(hosts):
    up = hosts["upload_web"]
    code, status, _, body = curl(f"http://{up}/vup/api/check_video.php")
    check("check interface answers", code == 0 and status == 200 and body, (code, status))
    for path, codec in (("/vup/api/tarn_down_flv.php", "utf-8"), ("/up/downflv.php", "gbk")):
        code, status, head, body = curl(f"http://{up}{path}")
        check(f"GET {path} answers a {codec} text",
              code == 0 and status == 200 and f"charset={codec.upper()}" in head and
              "POST" in body.decode(codec), (code, status, body))

    showurl = "http://www.vidshare.test/v/sample.html?a=1&b=x=y 空格 视频".encode("gbk")
    t = str(int(time.time())).encode()
    token = token_for(showurl, t)
    good = form(showurl, t, token)
    rows = [("a correct token", good, "校验通过"),
            ("a wrong token", form(showurl, t, b"0" * 32), "校验失败"),
            ("an upper-case token", form(showurl, t, token.upper()), "校验失败"),
            ("another second's token", form(showurl, t, token_for(showurl, t + b"1")), "校验失败"),
            ("an unencoded showurl that splits the form", form(showurl, t, token, False),
             "校验失败")]
    for path, codec in (("/vup/api/tarn_down_flv.php", "utf-8"), ("/up/downflv.php", "gbk")):
        for name, body, verdict in rows:
            with tempfile.NamedTemporaryFile() as f:
                f.write(body)
                f.flush()
                code, status, _, reply = curl(f"http://{up}{path}", "--data-binary", "@" + f.name)
            text = reply.decode(codec, errors="replace")
            check(f"POST {path} with {name} says {verdict}",
                  code == 0 and status == 200 and text.startswith(verdict), text)
        check(f"{path} echoes the decoded showurl in {codec}",
              "视频" in curl(f"http://{up}{path}", "--data-binary", good.decode())[3]
              .decode(codec, errors="replace"))

    sent = [r for r in http_log() if r["method"] == "POST" and r["path"] == "/up/downflv.php"]
    check("the log holds each POST body byte for byte",
          sent and base64.b64decode(sent[0]["body_base64"]) == good and
          sent[0]["host"] == up and ["Host", up] in sent[0]["headers"], sent[:1])


def check_public_address(hosts):
    code, status, head, body = curl(f"http://{hosts['ip1']}/getip.php?action=getip&ip_url=locaIp")
    tail = body.split(b"<code>", 1)[-1]
    address = tail.split(b"</code>", 1)[0]
    after = tail.split(b";", 1)[-1][6:]
    place = after.split(b"<", 1)[0]
    check("first address service gives address and place in GBK",
          code == 0 and address == b"203.0.113.45" and place == "北京市 联通".encode("gbk"),
          (code, body))
    code, status, _, body = curl(f"http://{hosts['ip2']}/")
    text = body.decode("utf-8")
    w = text[text.index("您的ip:"):]
    w = w[w.index(">") + 1:]
    address, place = w[: w.index("<")], w[w.index("来自:") + 3:]
    place = place[: place.index("</span>")]
    check("second address service has its markers",
          address == "203.0.113.46" and place == "北京市+联通&nbsp;", (address, place))


def check_ftp(hosts):
    payload = os.urandom(300_000)
    ftp = ftp_connect("v200", UPLOAD_ACCOUNT, hosts["v200"])
    ftp.storbinary("STOR probe.exe", io.BytesIO(payload))
    stored = logs("ftp", "v200", "probe.exe")
    check("v200 stores an upload in its folder",
          os.path.exists(stored) and open(stored, "rb").read() == payload)
    ftp.delete("probe.exe")
    ftp.quit()
    check("v200 deletes it again", not os.path.exists(stored))
    lines = [r.get("line", "") for r in ftp_log("v200")]
    check("v200's log holds the commands and answers",
          "USER rarqtu6ajqt" in lines and "STOR probe.exe" in lines and
          "DELE probe.exe" in lines and any(l.startswith("226") for l in lines), lines)
    check("v200 offers passive data on its own address",
          any(l.startswith("227") and "(127,0,0,20," in l for l in lines), lines)
    for key in ("v300", "v400"):
        ftp = ftp_connect(key, UPLOAD_ACCOUNT, hosts[key])
        check(f"{key} takes the upload account", ftp.pwd() == "/")
        ftp.quit()
    ftp = ftp_connect("feedback", FEEDBACK_ACCOUNT, hosts["feedback"])
    ftp.cwd("network_detect_report")
    ftp.storbinary("STOR report.txt", io.BytesIO("报告\r\n".encode("gbk")))
    ftp.quit()
    check("feedback server keeps reports in network_detect_report",
          os.path.exists(logs("ftp", "feedback", "network_detect_report", "report.txt")))


def check_adapter():
    text = subprocess.run(["ip", "-4", "-o", "addr", "show", "lab0"], capture_output=True,
                          text=True).stdout
    route = subprocess.run(["ip", "route", "show", "default"], capture_output=True,
                           text=True).stdout
    check("lab0 has 192.0.2.10/24", "192.0.2.10/24" in text, text)
    check("default route via 192.0.2.1", "via 192.0.2.1 dev lab0" in route, route)
    with open("/var/lib/dhcp/dhclient.leases") as f:
        lease = f.read()
    check("a lease names the DHCP server",
          'interface "lab0"' in lease and "dhcp-server-identifier 192.0.2.1;" in lease)


def check_nothing_left_loopback():
    with open("/sys/class/net/lab0/statistics/tx_packets") as f:
        sent = int(f.read())
    check("nothing was sent out of lab0", sent == 0, sent)


def mode_site():
    hosts, example = site()
    check_names(hosts)
    check_play_page(hosts, example)
    check_upload_web(hosts)
    check_public_address(hosts)
    check_ftp(hosts)
    check_adapter()
    check_nothing_left_loopback()


# --- mode 'faults': run with the switches that FAULTS lists


FAULTS = ["noresolve:v300", "ftp-stall:v300", "down:v400", "ftp-login-refused:v200",
          "ftp-upload-refused:feedback", "feedback-folder-missing",
          "http-error:/up/downflv.php", "http-stall:/vup/api/check_video.php",
          "slow:/static/player.js", "down:ip2"]


def mode_faults():
    hosts, _ = site()
    gone = raises(lambda: socket.gethostbyname(hosts["v300"]), socket.gaierror)
    check("noresolve: v300's name does not resolve", isinstance(gone, socket.gaierror), gone)
    check("noresolve: the others still do",
          socket.gethostbyname(hosts["v200"]) == addr("v200"))

    ftp = ftp_connect("v300", UPLOAD_ACCOUNT)  # by address: its server still runs
    ftp.sock.settimeout(2)
    stalled = raises(lambda: ftp.storbinary("STOR stall.exe", io.BytesIO(b"x" * 1000)),
                     (TimeoutError, socket.timeout))
    check("ftp-stall: an upload to v300 never completes",
          isinstance(stalled, (TimeoutError, socket.timeout)), stalled)
    ftp.close()

    refused = raises(lambda: ftp_connect("v400", UPLOAD_ACCOUNT, hosts["v400"]),
                     ConnectionRefusedError)
    check("down: v400 resolves but refuses connections",
          isinstance(refused, ConnectionRefusedError), refused)
    code = curl(f"http://{hosts['ip2']}/")[0]
    check("down: the second address service refuses connections", code == 7, code)

    login = raises(lambda: ftp_connect("v200", UPLOAD_ACCOUNT, hosts["v200"]), ftplib.error_perm)
    check("ftp-login-refused: v200 answers 530",
          isinstance(login, ftplib.error_perm) and str(login).startswith("530"), login)

    ftp = ftp_connect("feedback", FEEDBACK_ACCOUNT, hosts["feedback"])
    folder = raises(lambda: ftp.cwd("network_detect_report"), ftplib.error_perm)
    check("feedback-folder-missing: changing into it answers 550",
          isinstance(folder, ftplib.error_perm) and str(folder).startswith("550"), folder)
    upload = raises(lambda: ftp.storbinary("STOR report.txt", io.BytesIO(b"r")),
                    ftplib.error_perm)
    check("ftp-upload-refused: STOR answers 550",
          isinstance(upload, ftplib.error_perm) and str(upload).startswith("550"), upload)
    ftp.quit()

    up = hosts["upload_web"]
    code, status, _, body = curl(f"http://{up}/up/downflv.php", "--data-binary", "showurl=")
    check("http-error: the old interface answers 500 with an HTML page",
          code == 0 and status == 500 and b"<html>" in body, (code, status))
    code, status, _, body = curl(f"http://{up}/vup/api/check_video.php", max_time=1)
    check("http-stall: the check interface times out after part of its reply",
          code == 28 and status == 200 and body, (code, status, body))
    check("http-stall: logged with its fault",
          any(r["path"] == "/vup/api/check_video.php" and r["fault"] == "http-stall"
              for r in http_log()))
    start = time.monotonic()
    code, status, _, body = curl(f"http://{hosts['web']}/static/player.js")
    took = time.monotonic() - start
    check("slow: the script arrives whole, over seconds",
          code == 0 and body.startswith(b"var player") and took > 2, (code, took))


# --- mode 'runner': lab/run itself, from outside


def mode_runner(site_env, scratch):
    run = [os.path.join(LAB_DIR, "run"), "--site", site_env]
    done = subprocess.run(run + ["--", "sh", "-c", "exit 7"], capture_output=True, text=True)
    check("the command's exit code is the lab's", done.returncode == 7, done.stderr)

    done = subprocess.run(run + ["--fault", "flood:web", "--", "true"], capture_output=True,
                          text=True)
    check("an unknown fault is refused before anything starts",
          done.returncode == 2 and "unknown fault" in done.stderr, done.stderr)
    done = subprocess.run(run + ["--fault", "ftp-stall:web", "--", "true"], capture_output=True,
                          text=True)
    check("an FTP fault on an HTTP host is refused",
          done.returncode == 2 and "host key" in done.stderr, done.stderr)

    with open("/etc/hosts") as f:
        before = f.read()
    done = subprocess.run(run + ["--", "sh", "-c", 'getent hosts "$0"; echo "$NETDIAG_LAB_LOGS"',
                                 "feedback.vidshare.test"], capture_output=True, text=True)
    with open("/etc/hosts") as f:
        after = f.read()
    inside, logs_dir = (done.stdout.splitlines() + ["", ""])[:2]
    check("names resolve inside, and the machine's own hosts file is left alone",
          inside.startswith("127.0.0.50") and before == after, done.stdout)
    check("a logs folder the lab chose itself is gone afterwards",
          logs_dir and not os.path.exists(logs_dir), logs_dir)

    # A machine that allows no namespace at all: the lab says so and runs nothing.
    fake = os.path.join(scratch, "bin")
    os.makedirs(fake)
    with open(os.path.join(fake, "unshare"), "w") as f:
        f.write("#!/bin/sh\necho 'unshare: unshare failed: Operation not permitted' >&2\nexit 1\n")
    os.chmod(os.path.join(fake, "unshare"), 0o755)
    marker = os.path.join(scratch, "ran")
    done = subprocess.run(run + ["--", "touch", marker], capture_output=True, text=True,
                          env={**os.environ, "PATH": fake + os.pathsep + os.environ["PATH"]})
    check("without namespaces the lab fails clearly",
          done.returncode == 125 and "cannot make a private network namespace" in done.stderr
          and "Operation not permitted" in done.stderr and not os.path.exists(marker),
          (done.returncode, done.stderr))

    check_ctrl_c(run, os.path.join(scratch, "ctrl-c"))


def check_ctrl_c(run, logs_dir):
    # A stalled reply is still open when the command ends: the lab must not wait for it.
    child = subprocess.Popen(
        run + ["--logs", logs_dir, "--fault", "http-stall:web", "--",
               "sh", "-c", "curl -s -m 5 http://www.vidshare.test/ & sleep 30"],
        start_new_session=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    deadline = time.monotonic() + 10
    while not os.path.exists(os.path.join(logs_dir, "http.log")) or \
            not os.path.getsize(os.path.join(logs_dir, "http.log")):
        if time.monotonic() > deadline or child.poll() is not None:
            break
        time.sleep(0.1)
    start = time.monotonic()
    os.killpg(child.pid, signal.SIGINT)  # as Ctrl-C does
    try:
        code = child.wait(10)
    except subprocess.TimeoutExpired:
        os.killpg(child.pid, signal.SIGKILL)
        code = child.wait()
    check("Ctrl-C ends the command and the lab at once",
          code == 130 and time.monotonic() - start < 5, (code, child.stderr.read()))
    check("the logs stay behind for inspection",
          os.path.exists(os.path.join(logs_dir, "lab.json")))


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else "site"
    if mode == "runner":
        with tempfile.TemporaryDirectory() as scratch:
            mode_runner(sys.argv[2], scratch)
    elif mode == "faults" and len(sys.argv) > 2 and sys.argv[2] == "--list":
        print(" ".join(f"--fault {f}" for f in FAULTS))
        return 0
    else:
        {"site": mode_site, "faults": mode_faults}[mode]()
    return finish()


if __name__ == "__main__":
    sys.exit(main())
