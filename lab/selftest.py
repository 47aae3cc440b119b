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
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.parse

LAB_DIR = os.path.dirname(os.path.abspath(__file__))
KEYS = ("web", "upload_web", "v200", "v300", "v400", "feedback", "ip1", "ip2", "static")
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
    web, static = f"http://{hosts['web']}", f"https://{hosts['static']}"
    code, status, _, page = curl(example)
    check("play page answers", code == 0 and status == 200 and b"<video" in page, (code, status))
    code, status, _, _ = curl(example + "?id=7&name=a%20b")
    check("play page answers with its video's query too", code == 0 and status == 200, status)
    # Each row: address, whether the page names it itself, status, a header the
    # browser must see, the body's first bytes. Without -k: the HTTPS host must
    # verify against the system bundle.
    rows = [
        (f"{web}/static/site.css", True, 200, "Set-Cookie: vs_uid=lab0001; path=/", b"body"),
        (f"{static}/js/player.js", True, 200, "Content-Type: application/javascript",
         b"var player"),
        (f"{web}/static/missing.js", True, 404, "Content-Type: text/html", b"<html>"),
        (f"{static}/img/logo.png", True, 200, "Content-Type: image/png", b"\x89PNG"),
        (f"{web}/static/bg.png", False, 200, "Content-Type: image/png", b"\x89PNG"),
        (f"{web}/stat/pv.gif", False, 200, "Content-Type: image/gif", b"GIF89a"),
        (f"{web}/media/sample.flv", False, 200, "Content-Type: video/x-flv", b"FLV\x01"),
        (f"{web}/go/poster", True, 302, f"Location: {web}/go/cdn/poster", b""),
        (f"{web}/go/cdn/poster", False, 301, f"Location: {static}/img/poster.png", b""),
        (f"{static}/img/poster.png", False, 200, "Content-Type: image/png", b"\x89PNG"),
        (f"{web}/v/frame.html", False, 200, 'P3P: CP="', b"<!DOCTYPE html>"),
        (f"{web}/static/ad.gif", False, 200, "Content-Type: image/gif", b"GIF89a"),
    ]
    for url, named, want_status, header, start in rows:
        if named:
            relative = f'"{urllib.parse.urlsplit(url).path}"'.encode()
            check(f"play page refers to {url}", url.encode() in page or relative in page)
        code, status, head, body = curl(url)
        check(f"{url} answers {want_status}",
              code == 0 and status == want_status and header in head and body.startswith(start),
              (code, status, head[:300], body[:20]))
    check("the cookie reader is named only in the style sheet that sets the cookie",
          b"/stat/pv.gif" not in page and b"/stat/pv.gif" in curl(f"{web}/static/site.css")[3])
    check("the frame is named by the page", b'src="/v/frame.html"' in page)


def check_play_page_manifest(example):
    """Walks the play page as a browser would (links, style sheets' url(),
    frames, redirects) and compares what it met with the list lab.json gives."""
    import re
    served, failing, queue = [], [], [example]
    while queue:
        url = queue.pop(0)
        if url in served or url in failing:
            continue
        code, status, head, body = curl(url)
        if code != 0:
            failing.append(url)
            continue
        served.append(url)
        location = re.search(r"^Location: (\S+)", head, re.M)
        if location:
            queue.append(urllib.parse.urljoin(url, location.group(1)))
        kind = re.search(r"^Content-Type: (\S+)", head, re.M)
        kind = kind.group(1) if kind else ""
        text = body.decode("utf-8", errors="replace")
        if kind.startswith("text/html"):
            found = re.findall(r'(?:src|href)="([^"]+)"', text)
        elif kind.startswith("text/css"):
            found = re.findall(r"url\(([^)]+)\)", text)
        else:
            found = []
        queue += [urllib.parse.urljoin(url, f) for f in found]
    with open(logs("lab.json"), encoding="utf-8") as f:
        manifest = json.load(f)["play_page"]
    check("lab.json lists what the play page loads",
          sorted(served) == sorted(manifest["served"]), (served, manifest["served"]))
    check("lab.json lists the play page's failing parts",
          sorted(failing) == sorted(manifest["failing"]), (failing, manifest["failing"]))


def check_https(hosts):
    static = hosts["static"]
    code = curl(f"http://{static}/js/player.js")[0]
    check("the HTTPS host listens on 443 only", code == 7, code)
    # The certificate is for the name: by address it does not verify.
    code = curl(f"https://{addr('static')}/js/player.js")[0]
    check("the certificate names the host, not its address", code == 60, code)
    # A client that does not trust the authority breaks off the handshake,
    # and the log says so.
    with open("/etc/ssl/certs/ca-certificates.crt") as f:
        first = f.read().split("-----END CERTIFICATE-----")[0] + "-----END CERTIFICATE-----\n"
    with tempfile.NamedTemporaryFile("w", suffix=".pem") as other:
        other.write(first[first.index("-----BEGIN"):])
        other.flush()
        code = curl(f"https://{static}/js/player.js", "--cacert", other.name,
                    "--capath", "/nonexistent")[0]
    noted = False
    for _ in range(20):
        noted = any(r.get("server") == "static" and "SSL" in r.get("error", "")
                    for r in http_log())
        if noted:
            break
        time.sleep(0.1)
    check("a client that does not trust the authority fails, and the log notes it",
          code == 60 and noted, code)
    context = ssl.create_default_context()  # the system bundle, now with the lab's authority
    try:
        with socket.create_connection((static, 443), timeout=5) as raw:
            with context.wrap_socket(raw, server_hostname=static) as tls:
                issuer = dict(x[0] for x in tls.getpeercert()["issuer"])
    except (OSError, ssl.SSLError) as e:
        issuer = {"error": str(e)}
    check("python's default context trusts the lab's authority",
          issuer.get("organizationName") == "netdiag lab", issuer)
    with open(os.environ["NETDIAG_LAB_CA"]) as f:
        ca = f.read().strip()
    with open("/etc/ssl/certs/ca-certificates.crt") as f:
        bundle = f.read()
    check("the system bundle here carries the machine's authorities and the lab's",
          bundle.count("BEGIN CERTIFICATE") > 1 and ca in bundle)


def check_failing_parts(hosts, example):
    nowhere = os.environ["NETDIAG_LAB_NOWHERE_HOST"]
    offline = os.environ["NETDIAG_LAB_OFFLINE_HOST"]
    page = curl(example)[3]
    for host, want, what in ((nowhere, 6, "does not resolve"),
                             (offline, 7, "resolves, but nothing listens")):
        url = f"http://{host}/img/banner.png"
        code = curl(url)[0]
        check(f"the play page's part on {host} {what}", url.encode() in page and code == want,
              code)
    check(f"{offline} resolves to a loopback address",
          socket.gethostbyname(offline) == os.environ["NETDIAG_LAB_OFFLINE_ADDR"])


def check_redirect_chain(hosts):
    code, status, head, body = curl(f"http://{hosts['web']}/go/poster", "-L")
    check("the poster arrives over two hops, the second onto HTTPS",
          code == 0 and head.count("HTTP/1.1 30") == 2 and body.startswith(b"\x89PNG"),
          (code, head))


def check_cookie(hosts):
    web = f"http://{hosts['web']}"
    with tempfile.TemporaryDirectory() as tmp:
        jar = os.path.join(tmp, "jar")
        curl(f"{web}/static/site.css", "-c", jar)
        curl(f"{web}/stat/pv.gif", "-b", jar, "-c", jar)
    sent = [r for r in http_log() if r.get("path") == "/stat/pv.gif"]
    check("the cookie set by the style sheet goes back with the image",
          sent and ["Cookie", "vs_uid=lab0001"] in sent[-1]["headers"], sent[-1:])


def check_video(size):
    code, status, head, body = curl(f"http://{hosts_web()}/media/sample.flv")
    check(f"the video is {size} bytes", code == 0 and len(body) == size and
          f"Content-Length: {size}" in head, (code, len(body)))
    problems = flv_problems(body)
    check("the video is a well-formed FLV", not problems, problems)
    check("the video is the same on every request",
          hashlib.md5(curl(f"http://{hosts_web()}/media/sample.flv")[3]).digest() ==
          hashlib.md5(body).digest())


def hosts_web():
    return site()[0]["web"]


def flv_problems(data):
    """Walks the tags: each size field must agree with its tag."""
    if not data.startswith(b"FLV\x01") or len(data) < 13:
        return "no FLV header"
    at, tags = 13, 0
    while at < len(data):
        if at + 11 > len(data):
            return f"tag header cut at {at}"
        size = int.from_bytes(data[at + 1:at + 4], "big")
        end = at + 11 + size
        if end + 4 > len(data) or int.from_bytes(data[end:end + 4], "big") != 11 + size:
            return f"tag at {at} does not end where its size says"
        at, tags = end + 4, tags + 1
    return None if tags >= 2 else "no video tag"


def check_strict_paths(hosts):
    """Only the addresses the tool and the page use answer."""
    up, ip1, ip2 = hosts["upload_web"], hosts["ip1"], hosts["ip2"]
    rows = [
        (f"http://{up}/vup/api/check_video.php?x=1", 404),
        (f"http://{up}/vup/api/check_video", 404),
        (f"http://{up}/vup/api/Check_video.php", 404),
        (f"http://{up}/up/downflv.php/", 404),
        (f"http://{up}/", 404),
        (f"http://{ip1}/getip.php", 404),
        (f"http://{ip1}/getip.php?action=getip", 404),
        (f"http://{ip1}/getip.php?ip_url=locaIp&action=getip", 404),
        (f"http://{ip1}/getip.php?action=getip&ip_url=locaIp&x", 404),
        (f"http://{ip1}/", 404),
        (f"http://{ip2}/?action=getip", 404),
        (f"http://{ip2}/index.html", 404),
        (f"http://{hosts['web']}/static/site.css?v=2", 404),
        (f"http://{hosts['web']}/static/player.js", 404),
        (f"https://{hosts['static']}/img/logo.png?x", 404),
        (f"http://{ip1}/getip.php?action=getip&ip_url=locaIp", 200),
    ]
    for url, want in rows:
        status = curl(url)[1]
        check(f"{url} answers {want}", status == want, status)
    for url, method in ((f"http://{up}/vup/api/check_video.php", "POST"),
                        (f"http://{ip2}/", "DELETE")):
        code, status, head, _ = curl(url, "-X", method)
        check(f"{method} {url} answers 405", status == 405 and "Allow: GET, HEAD" in head,
              (status, head))


def check_raw_log(hosts):
    """The log keeps the request as it came and the answer's head as it went."""
    request = (f"GET /v/frame.html HTTP/1.1\r\nhost: {hosts['web']}\r\n"
               "X-Odd:   spaced  \r\nConnection: close\r\n\r\n").encode()
    with socket.create_connection((addr("web"), 80), timeout=5) as s:
        s.sendall(request)
        answer = b""
        while chunk := s.recv(65536):
            answer += chunk
    head = answer[:answer.index(b"\r\n\r\n") + 4]
    line = [r for r in http_log() if r.get("path") == "/v/frame.html"][-1]
    check("the log holds the request bytes as received",
          base64.b64decode(line["raw_request_base64"]) == request, line["raw_request_base64"])
    check("the log holds the answer's header bytes as sent",
          base64.b64decode(line["raw_response_headers_base64"]) == head, (head, line))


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

    sent = [r for r in http_log()
            if r.get("method") == "POST" and r.get("path") == "/up/downflv.php"]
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
    check_play_page_manifest(example)
    check_https(hosts)
    check_failing_parts(hosts, example)
    check_redirect_chain(hosts)
    check_cookie(hosts)
    check_video(int(os.environ["NETDIAG_LAB_VIDEO_BYTES"]))
    check_strict_paths(hosts)
    check_raw_log(hosts)
    check_upload_web(hosts)
    check_public_address(hosts)
    check_ftp(hosts)
    check_adapter()
    check_nothing_left_loopback()


# --- mode 'faults': run with the switches that FAULTS lists


FAULTS = ["noresolve:v300", "ftp-stall:v300", "down:v400", "ftp-login-refused:v200",
          "ftp-upload-refused:feedback", "feedback-folder-missing",
          "http-error:/up/downflv.php", "http-stall:/vup/api/check_video.php",
          "slow:/js/player.js", "down:ip2"]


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
          any(r.get("path") == "/vup/api/check_video.php" and r.get("fault") == "http-stall"
              for r in http_log()))
    start = time.monotonic()
    code, status, _, body = curl(f"https://{hosts['static']}/js/player.js")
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
    check_switches(run, scratch)


def check_switches(run, scratch):
    for bad in (["--video-mib", "-1"], ["--docroot", os.path.join(scratch, "absent")]):
        done = subprocess.run(run + bad + ["--", "true"], capture_output=True, text=True)
        check(f"{' '.join(bad)} is refused", done.returncode == 2, done.stderr)

    done = subprocess.run(run + ["--video-mib", "3", "--", sys.argv[0], "video"],
                          capture_output=True, text=True)
    print(done.stdout, end="")
    check("--video-mib 3: checks inside passed", done.returncode == 0, done.stderr)

    root = os.path.join(scratch, "docroot")
    os.makedirs(os.path.join(root, "v", "子目录"))
    files = {
        "index.html": "<!DOCTYPE html><title>首页</title>".encode(),
        "v/页面 1.html": "<p>保存的页面</p>".encode(),
        "v/子目录/index.html": b"<p>sub</p>",
        "v/gbk.txt": "中文".encode("gbk"),
        "site.css": b"body{}",
        "data.bin": os.urandom(300_000),
    }
    for name, data in files.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)
    os.symlink("/etc/hostname", os.path.join(root, "escape"))
    done = subprocess.run(run + ["--docroot", root, "--", sys.argv[0], "docroot", root],
                          capture_output=True, text=True)
    print(done.stdout, end="")
    check("--docroot: checks inside passed", done.returncode == 0, done.stderr)


def mode_video():
    check_video(3 << 20)


def mode_docroot(root):
    hosts, example = site()
    web = f"http://{hosts['web']}"

    def data(name):
        with open(os.path.join(root, name), "rb") as f:
            return f.read()

    sub = "/v/%E5%AD%90%E7%9B%AE%E5%BD%95"  # v/子目录
    # address, status, a header, the body (None: not compared)
    rows = [
        ("/", 200, "Content-Type: text/html; charset=utf-8", data("index.html")),
        ("/v/%E9%A1%B5%E9%9D%A2%201.html", 200, "Content-Type: text/html; charset=utf-8",
         data("v/页面 1.html")),
        (sub, 301, f"Location: {sub}/", None),
        (sub + "/", 200, "Content-Type: text/html", data("v/子目录/index.html")),
        ("/v/gbk.txt", 200, "Content-Type: text/plain\n", data("v/gbk.txt")),
        ("/site.css", 200, "Content-Type: text/css", data("site.css")),
        ("/data.bin", 200, "Content-Type: application/octet-stream", data("data.bin")),
        ("/index.html?x=1", 404, "", None),
        ("/escape", 404, "", None),
        ("/v/../../etc/hostname", 404, "", None),
        ("/%2e%2e/etc/hostname", 404, "", None),
        ("/v/%ff.html", 404, "", None),
        ("/missing.html", 404, "", None),
        (urllib.parse.urlsplit(example).path, 404, "", None),
    ]
    for path, status, header, body in rows:
        code, got, head, received = curl(web + path, "--path-as-is")
        check(f"docroot: {path} answers {status}",
              code == 0 and got == status and header in head and
              (body is None or received == body), (code, got, head[:300], received[:40]))
    code, status, _, _ = curl(f"https://{hosts['static']}/js/player.js")
    check("docroot: the static host still serves its parts", code == 0 and status == 200)
    code, status, _, _ = curl(f"http://{hosts['ip1']}/getip.php?action=getip&ip_url=locaIp")
    check("docroot: the other hosts are unchanged", code == 0 and status == 200)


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
    elif mode == "docroot":
        mode_docroot(sys.argv[2])
    else:
        {"site": mode_site, "faults": mode_faults, "video": mode_video}[mode]()
    return finish()


if __name__ == "__main__":
    sys.exit(main())
