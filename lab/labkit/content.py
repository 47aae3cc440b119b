"""What the site's web servers answer: the play page and its parts, the
public-address pages, and the upload host's interfaces."""

import hashlib
import struct
import urllib.parse
import zlib
from dataclasses import dataclass, field

TOKEN_KEY = b"hRw~unp#"

# Documentation-range stand-ins for the machine's public address.
IP1_ADDRESS = "203.0.113.45"
IP1_PLACE = "北京市 联通"
IP2_ADDRESS = "203.0.113.46"
IP2_PLACE_RAW = "北京市+联通&nbsp;"  # the page's own text before clean-up


@dataclass
class Reply:
    status: int = 200
    body: bytes = b""
    content_type: str = "text/html; charset=utf-8"
    headers: list = field(default_factory=list)


def html(text, status=200):
    return Reply(status, text.encode("utf-8"))


def not_found(path):
    return html(f"<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1>"
                f"<p>{_escape(path)} is not here.</p></body></html>\n", 404)


def server_error(path):
    return html("<html><head><title>500 Internal Server Error</title></head><body>"
                "<h1>Internal Server Error</h1><p>The server could not finish "
                f"{_escape(path)}.</p></body></html>\n", 500)


def _escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


# --- small media files, made here so the lab ships no binaries


def _png(width, height, rgb):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) +
            chunk(b"IEND", b""))


GIF_PIXEL = (b"GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00"
             b"\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;")


def _flv():
    """An FLV with its metadata tag and one (blank) key frame."""

    def tag(kind, data):
        head = struct.pack(">B", kind) + len(data).to_bytes(3, "big") + b"\x00" * 7
        return head + data + struct.pack(">I", 11 + len(data))

    def amf_string(s):
        return struct.pack(">H", len(s)) + s

    meta = (b"\x02" + amf_string(b"onMetaData") + b"\x08" + struct.pack(">I", 2) +
            amf_string(b"duration") + b"\x00" + struct.pack(">d", 1.0) +
            amf_string(b"width") + b"\x00" + struct.pack(">d", 16.0) + b"\x00\x00\x09")
    frame = b"\x17\x01\x00\x00\x00" + bytes(2048)
    return b"FLV\x01\x01\x00\x00\x00\x09" + b"\x00\x00\x00\x00" + tag(18, meta) + tag(9, frame)


# --- the web host


def play_page(host):
    return f"""<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<title>样例视频 - 视频播放</title>
<link rel="stylesheet" href="/static/site.css">
<script src="/static/player.js"></script>
<script src="/static/missing.js"></script>
</head>
<body>
<img src="/static/logo.png" alt="logo">
<h1>样例视频</h1>
<video src="/media/sample.flv" width="320" height="240" controls></video>
<img src="http://{host}/go/poster" alt="poster">
<img src="/stat/pv.gif" width="1" height="1" alt="">
<iframe src="/v/frame.html" width="300" height="100"></iframe>
<p>播放次数: 1024</p>
</body>
</html>
"""


FRAME_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>广告</title></head>
<body><img src="/static/ad.gif" alt="ad"></body></html>
"""

HOME_PAGE_TEMPLATE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>视频网站</title></head>
<body><a href="{play}">样例视频</a></body></html>
"""

STYLE = b"""body { font-family: sans-serif; background: #fff url(/static/bg.png) repeat-x; }
h1 { font-size: 18px; }
"""

SCRIPT = b"""var player = { ready: true, src: "/media/sample.flv" };
"""


def web_routes(host, play_path):
    media = {
        "/static/site.css": Reply(body=STYLE, content_type="text/css"),
        "/static/player.js": Reply(body=SCRIPT, content_type="application/javascript"),
        "/static/logo.png": Reply(body=_png(32, 16, (200, 40, 40)), content_type="image/png"),
        "/static/bg.png": Reply(body=_png(1, 8, (230, 230, 240)), content_type="image/png"),
        "/static/poster.png": Reply(body=_png(16, 12, (40, 40, 200)), content_type="image/png"),
        "/static/ad.gif": Reply(body=GIF_PIXEL, content_type="image/gif"),
        "/media/sample.flv": Reply(body=_flv(), content_type="video/x-flv"),
        "/go/poster": Reply(302, b"", headers=[("Location", f"http://{host}/static/poster.png")]),
        "/stat/pv.gif": Reply(body=GIF_PIXEL, content_type="image/gif", headers=[
            ("Set-Cookie", "vs_uid=lab0001; path=/; expires=Fri, 31 Dec 2037 23:59:59 GMT")]),
        "/v/frame.html": Reply(body=FRAME_PAGE.encode(), headers=[
            ("P3P", 'CP="CURa ADMa DEVa PSAo PSDo OUR BUS UNI PUR INT DEM STA PRE COM NAV OTC '
                    'NOI DSP COR"')]),
    }
    routes = {path: (lambda req, r=reply: r) for path, reply in media.items()}
    routes[play_path] = lambda req: html(play_page(host))
    routes.setdefault("/", lambda req: html(HOME_PAGE_TEMPLATE.format(play=play_path)))
    return routes


# --- the upload web host


def parse_form(body):
    """Form-decodes a body into bytes values; the first of repeated names wins."""
    fields = {}
    for part in body.split(b"&"):
        name, sep, value = part.partition(b"=")
        if not sep:
            continue
        name = urllib.parse.unquote_to_bytes(name.replace(b"+", b" ")).decode("latin-1")
        fields.setdefault(name, urllib.parse.unquote_to_bytes(value.replace(b"+", b" ")))
    return fields


def _readable(raw):
    for codec in ("gbk", "utf-8"):
        try:
            return raw.decode(codec)
        except UnicodeDecodeError:
            pass
    return raw.decode("latin-1")


def token_verdict(body):
    """The site's own check: token == md5(key + t + showurl) in lowercase hex."""
    fields = parse_form(body)
    missing = [n for n in ("showurl", "t", "token") if n not in fields]
    if missing:
        return False, "校验失败: 缺少参数 " + ",".join(missing)
    expected = hashlib.md5(TOKEN_KEY + fields["t"] + fields["showurl"]).hexdigest()
    if fields["token"] != expected.encode():
        return False, "校验失败: token 不匹配"
    return True, f"校验通过: t={_readable(fields['t'])} showurl={_readable(fields['showurl'])}"


def download_interface(name, encoding):
    def answer(req):
        if req.method != "POST":
            text = f"{name}: 请以 POST 提交 showurl, t, token\n"
        else:
            text = token_verdict(req.body)[1] + "\n"
        return Reply(body=text.encode(encoding, errors="replace"),
                     content_type=f"text/plain; charset={encoding.upper()}")
    return answer


def upload_web_routes():
    return {
        "/vup/api/check_video.php": lambda req: Reply(
            body=b'{"code":0,"msg":"ok"}\n', content_type="application/json"),
        "/vup/api/tarn_down_flv.php": download_interface("tarn_down_flv", "utf-8"),
        "/up/downflv.php": download_interface("downflv", "gbk"),
    }


# --- the two public-address services


def ip1_page(req):
    query = urllib.parse.parse_qs(req.query)
    if query.get("action") != ["getip"]:
        text = "<html><body>参数错误</body></html>\n"
    else:
        # ";" and six bytes (来自： in GBK) precede the description the tool cuts out.
        text = (f"<html><head><title>IP查询</title></head><body>您的IP地址是："
                f"<code>{IP1_ADDRESS}</code>;来自：{IP1_PLACE}</body></html>\n")
    return Reply(body=text.encode("gbk"), content_type="text/html; charset=GBK")


def ip2_page(req):
    return html(f"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>我的IP地址</title></head>
<body><div class="result">您的ip:<span class="ip">{IP2_ADDRESS}</span> <span class="loc">来自:{IP2_PLACE_RAW}</span></div>
</body></html>
""")


def routes_for(key, site):
    if key == "web":
        return web_routes(site.hosts["web"], site.play_path)
    if key == "upload_web":
        return upload_web_routes()
    if key == "ip1":
        return {"/getip.php": ip1_page}
    if key == "ip2":
        return {"/": ip2_page}
    raise KeyError(key)
