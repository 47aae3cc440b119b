"""What the site's web servers answer: the play page and its parts, the
public-address pages, and the upload host's interfaces."""

import hashlib
import mimetypes
import os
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


def not_allowed(method):
    return html("<html><head><title>405 Method Not Allowed</title></head><body>"
                f"<h1>Method Not Allowed</h1><p>{_escape(method)} is not answered here."
                "</p></body></html>\n", 405)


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


class Stream:
    """A body made while it is sent: only its length is known up front."""

    def __init__(self, length, chunks):
        self.length = length
        self._chunks = chunks  # callable returning an iterator of bytes

    def __len__(self):
        return self.length

    def chunks(self):
        return self._chunks()


def _flv_tag(kind, data, timestamp=0):
    head = (struct.pack(">B", kind) + len(data).to_bytes(3, "big") +
            (timestamp & 0xFFFFFF).to_bytes(3, "big") + bytes([timestamp >> 24 & 0xFF]) +
            b"\x00\x00\x00")
    return head + data + struct.pack(">I", 11 + len(data))


def _flv_head():
    def amf_string(s):
        return struct.pack(">H", len(s)) + s

    meta = (b"\x02" + amf_string(b"onMetaData") + b"\x08" + struct.pack(">I", 2) +
            amf_string(b"duration") + b"\x00" + struct.pack(">d", 1.0) +
            amf_string(b"width") + b"\x00" + struct.pack(">d", 16.0) + b"\x00\x00\x09")
    return b"FLV\x01\x01\x00\x00\x00\x09" + b"\x00\x00\x00\x00" + _flv_tag(18, meta)


FLV_TAG_OVERHEAD = 15  # 11 bytes of tag header, 4 of trailing size
FLV_MAX_TAG = 65536
_FLV_PAYLOAD = bytes(range(256)) * (FLV_MAX_TAG // 256)


def flv_video(size):
    """An FLV of exactly `size` bytes (at least the head and one small frame):
    its metadata, then video tags of up to 64 KiB, made as they are sent and
    the same on every run."""
    head = _flv_head()
    size = max(size, len(head) + FLV_TAG_OVERHEAD + 2)

    def chunks():
        yield head
        remaining = size - len(head)
        index = 0
        while remaining > 0:
            data = min(FLV_MAX_TAG, remaining) - FLV_TAG_OVERHEAD
            if 0 < remaining - data - FLV_TAG_OVERHEAD <= FLV_TAG_OVERHEAD:
                data -= FLV_TAG_OVERHEAD + 1  # leave the last tag room for a byte of its own
            frame = b"\x17" if index == 0 else b"\x27"  # key frame first, then inter frames
            yield _flv_tag(9, frame + _FLV_PAYLOAD[:data - 1], index * 40)
            remaining -= data + FLV_TAG_OVERHEAD
            index += 1

    return Stream(size, chunks)


def file_body(path):
    """A file sent in pieces, never read whole into memory."""
    size = os.path.getsize(path)

    def chunks():
        left = size  # the length promised, even if the file changes meanwhile
        with open(path, "rb") as f:
            while left > 0:
                piece = f.read(min(left, 1 << 16))
                if not piece:
                    break
                left -= len(piece)
                yield piece

    return Stream(size, chunks)


@dataclass
class Route:
    """One address the site has. `queries` are the exact query strings it
    answers (None: any); other queries get 404, other methods 405."""
    answer: object  # callable(Request) -> Reply
    queries: tuple = ("",)
    methods: tuple = ("GET", "HEAD")

    def accepts(self, query):
        return self.queries is None or query in self.queries


def fixed(reply, **kwargs):
    return Route(lambda req: reply, **kwargs)


# --- the web host and the static host


COOKIE = "vs_uid=lab0001"
P3P = ('CP="CURa ADMa DEVa PSAo PSDo OUR BUS UNI PUR INT DEM STA PRE COM NAV OTC NOI DSP '
       'COR"')


def play_page(site):
    web, static = site.hosts["web"], site.hosts["static"]
    # The cookie reader (/stat/pv.gif) is named only inside the style sheet
    # that sets the cookie, so a browser asks for it after that answer came.
    return f"""<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<title>样例视频 - 视频播放</title>
<link rel="stylesheet" href="/static/site.css">
<script src="https://{static}/js/player.js"></script>
<script src="/static/missing.js"></script>
</head>
<body>
<img src="https://{static}/img/logo.png" alt="logo">
<h1>样例视频</h1>
<video src="/media/sample.flv" width="320" height="240" controls></video>
<img src="http://{web}/go/poster" alt="poster">
<img src="http://{site.nowhere_host}/img/banner.png" alt="">
<img src="http://{site.offline_host}/img/banner.png" alt="">
<div class="pv"></div>
<iframe src="/v/frame.html" width="300" height="100"></iframe>
<p>播放次数: 1024</p>
</body>
</html>
"""


def play_page_loads(site):
    """What loading the play page asks of the servers, page included: each
    address once, redirect hops among them; then the addresses that fail
    before any server sees them."""
    web, static = f"http://{site.hosts['web']}", f"https://{site.hosts['static']}"
    served = [site.example_address, f"{web}/static/site.css", f"{web}/static/bg.png",
              f"{web}/stat/pv.gif", f"{static}/js/player.js", f"{web}/static/missing.js",
              f"{static}/img/logo.png", f"{web}/media/sample.flv", f"{web}/go/poster",
              f"{web}/go/cdn/poster", f"{static}/img/poster.png", f"{web}/v/frame.html",
              f"{web}/static/ad.gif"]
    failing = [f"http://{site.nowhere_host}/img/banner.png",
               f"http://{site.offline_host}/img/banner.png"]
    return served, failing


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
.pv { width: 1px; height: 1px; background: url(/stat/pv.gif); }
"""

SCRIPT = b"""var player = { ready: true, src: "/media/sample.flv" };
"""


def web_routes(site):
    web, static = site.hosts["web"], site.hosts["static"]
    media = {
        "/static/site.css": Reply(body=STYLE, content_type="text/css", headers=[
            ("Set-Cookie", f"{COOKIE}; path=/; expires=Fri, 31 Dec 2037 23:59:59 GMT")]),
        "/static/bg.png": Reply(body=_png(1, 8, (230, 230, 240)), content_type="image/png"),
        "/static/ad.gif": Reply(body=GIF_PIXEL, content_type="image/gif"),
        "/stat/pv.gif": Reply(body=GIF_PIXEL, content_type="image/gif",
                              headers=[("Cache-Control", "no-cache")]),
        # Two hops, the second onto the HTTPS host.
        "/go/poster": Reply(302, b"", headers=[("Location", f"http://{web}/go/cdn/poster")]),
        "/go/cdn/poster": Reply(301, b"", headers=[
            ("Location", f"https://{static}/img/poster.png")]),
        "/v/frame.html": Reply(body=FRAME_PAGE.encode(), headers=[("P3P", P3P)]),
    }
    routes = {path: fixed(reply) for path, reply in media.items()}
    video = site.video_bytes
    routes["/media/sample.flv"] = Route(
        lambda req: Reply(body=flv_video(video), content_type="video/x-flv"))
    # A play page carries its video's parameters in the query.
    routes[site.play_path] = Route(lambda req: html(play_page(site)), queries=None)
    routes.setdefault("/", fixed(html(HOME_PAGE_TEMPLATE.format(play=site.play_path))))
    return routes


def static_routes():
    return {
        "/js/player.js": fixed(Reply(body=SCRIPT, content_type="application/javascript")),
        "/img/logo.png": fixed(Reply(body=_png(32, 16, (200, 40, 40)), content_type="image/png")),
        "/img/poster.png": fixed(Reply(body=_png(16, 12, (40, 40, 200)),
                                       content_type="image/png")),
    }


class Docroot:
    """The web host as a folder: each file at its path, with the content type
    its name suggests; a folder's index.html stands for the folder."""

    def __init__(self, root):
        self.root = os.path.realpath(root)

    def get(self, path):
        try:
            name = urllib.parse.unquote(path, errors="strict")
        except UnicodeDecodeError:
            return None
        if "\0" in name or "\\" in name:
            return None
        parts = [p for p in name.split("/") if p not in ("", ".")]
        if ".." in parts:
            return None
        full = os.path.realpath(os.path.join(self.root, *parts))
        if os.path.commonpath([full, self.root]) != self.root:
            return None  # a link out of the folder
        if os.path.isdir(full):
            if not path.endswith("/"):
                return fixed(Reply(301, b"", headers=[("Location", path + "/")]))
            full = os.path.join(full, "index.html")
        if not os.path.isfile(full):
            return None
        kind = mimetypes.guess_type(full)[0] or "application/octet-stream"
        if kind.startswith("text/") or kind in ("application/javascript", "application/json"):
            kind += "; charset=utf-8" if _is_utf8(full) else ""
        return Route(lambda req: Reply(body=file_body(full), content_type=kind))


def _is_utf8(path):
    with open(path, "rb") as f:
        head = f.read(1 << 16)
    try:
        head.decode("utf-8")
    except UnicodeDecodeError as e:
        return e.start > len(head) - 4  # a character cut by the end of the sample
    return True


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
    form = ("GET", "HEAD", "POST")
    return {
        "/vup/api/check_video.php": fixed(Reply(body=b'{"code":0,"msg":"ok"}\n',
                                                content_type="application/json")),
        "/vup/api/tarn_down_flv.php": Route(download_interface("tarn_down_flv", "utf-8"),
                                            methods=form),
        "/up/downflv.php": Route(download_interface("downflv", "gbk"), methods=form),
    }


# --- the two public-address services


def ip1_page(req):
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


IP1_QUERY = "action=getip&ip_url=locaIp"  # the only query the tool sends


def routes_for(key, site):
    """The site's addresses on one host: a dict path -> Route, or a Docroot."""
    if key == "web":
        return Docroot(site.docroot) if site.docroot else web_routes(site)
    if key == "static":
        return static_routes()
    if key == "upload_web":
        return upload_web_routes()
    if key == "ip1":
        return {"/getip.php": Route(ip1_page, queries=(IP1_QUERY,))}
    if key == "ip2":
        return {"/": Route(ip2_page)}
    raise KeyError(key)
