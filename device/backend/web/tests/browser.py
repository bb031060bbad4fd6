"""The page's test bench: the page's own server and a headless Chromium on
this machine, driven through the DevTools protocol (Debian's
python3-websocket).

    with Server(page_folder) as server, Browser(profile) as browser:
        tab = browser.open(server.url + "?screen=240x320")
        tab.wait("document.title === 'VARN Engine'")
        tab.type("hello\\n")

Every wait is bounded; a failure names what was waited for.
"""
import base64
import json
import struct
import zlib
import os
import shutil
import signal
import subprocess
import sys
import time
import urllib.parse

import websocket

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.abspath(os.path.join(HERE, "..", "..", "..", ".."))


class Failure(Exception):
    pass


class Server:
    """scripts/web-serve.py on a free port of 127.0.0.1."""

    def __init__(self, folder):
        self.folder = folder

    def __enter__(self):
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(TOP, "scripts", "web-serve.py"), self.folder, "0"],
            stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("serving "):
            raise Failure("the page's server did not start: %r" % line)
        self.url = line.split()[1]
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait(10)


def read_words(path):
    try:
        with open(path) as f:
            return f.read().split()
    except FileNotFoundError:
        return []


def chromium():
    for name in (os.environ.get("VARN_CHROMIUM"), "chromium", "chromium-browser", "google-chrome"):
        if name and shutil.which(name):
            return shutil.which(name)
    raise Failure("no chromium on PATH (scripts/deps.sh test installs Debian's)")


class Browser:
    """A headless Chromium with a profile folder of its own (kept across a
    restart of the browser when the same folder is given again)."""

    def __init__(self, profile, width=800, height=900, scale=1):
        self.profile = profile
        self.size = (width, height)
        self.scale = scale

    def __enter__(self):
        os.makedirs(self.profile, exist_ok=True)
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        if os.path.exists(port_file):
            os.unlink(port_file)
        flags = [
            "--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + self.profile, "--remote-debugging-port=0",
            "--window-size=%d,%d" % self.size, "--force-device-scale-factor=%g" % self.scale,
            "--force-color-profile=srgb", "--hide-scrollbars", "--mute-audio",
            "--disable-features=Translate,MediaRouter", "--no-default-browser-check",
        ]
        # Chromium's sandbox will not start as root; users are not root.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            flags.append("--no-sandbox")
        self.log = open(os.path.join(self.profile, "..", os.path.basename(self.profile) + "-chromium.log"), "a")
        self.process = subprocess.Popen([chromium()] + flags + ["about:blank"], stdout=self.log,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        deadline = time.time() + 30
        while len(read_words(port_file)) < 2:
            if time.time() > deadline or self.process.poll() is not None:
                raise Failure("chromium did not start (see %s)" % self.log.name)
            time.sleep(0.05)
        port, path = read_words(port_file)[:2]
        self.socket = websocket.create_connection("ws://127.0.0.1:%s%s" % (port, path), timeout=60,
                                                  suppress_origin=True)
        self.next_id = 0
        self.events = []
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            try:
                self.call("Browser.close")
            except Exception:  # noqa: BLE001 (it may be gone already)
                pass
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.kill()
        self.log.close()

    def kill(self):
        """Ends the browser at once, as a crash or a power cut would."""
        os.killpg(self.process.pid, signal.SIGKILL)
        self.process.wait(10)

    def call(self, method, params=None, session=None, timeout=60):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        self.socket.send(json.dumps(message))
        deadline = time.time() + timeout
        while time.time() < deadline:
            reply = json.loads(self.socket.recv())
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise Failure("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})
            self.events.append(reply)
        raise Failure("no answer to " + method)

    def open(self, url):
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        tab = Tab(self, session, target)
        tab.call("Page.enable")
        tab.call("Runtime.enable")
        tab.navigate(url)
        return tab


class Tab:
    def __init__(self, browser, session, target):
        self.browser = browser
        self.session = session
        self.target = target

    def call(self, method, params=None, timeout=60):
        return self.browser.call(method, params, self.session, timeout)

    def navigate(self, url):
        self.call("Page.navigate", {"url": url})

    def eval(self, expression, timeout=60):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True}, timeout)
        if "exceptionDetails" in result:
            raise Failure("%s: %s" % (expression, result["exceptionDetails"].get("exception", {})
                                      .get("description", result["exceptionDetails"])))
        return result["result"].get("value")

    def wait(self, expression, timeout=30, what=None):
        deadline = time.time() + timeout
        while True:
            try:
                value = self.eval(expression)
            except Failure:
                value = None
            if value:
                return value
            if time.time() > deadline:
                raise Failure("waited %ds for %s" % (timeout, what or expression))
            time.sleep(0.05)

    def close(self):
        self.browser.call("Target.closeTarget", {"targetId": self.target})

    # ---- The user.
    def key(self, key, code, virtual_key, text=""):
        base = {"key": key, "code": code, "windowsVirtualKeyCode": virtual_key, "nativeVirtualKeyCode": virtual_key}
        self.call("Input.dispatchKeyEvent", dict(base, type="keyDown" if text else "rawKeyDown", text=text))
        self.call("Input.dispatchKeyEvent", dict(base, type="keyUp"))

    def type(self, text):
        """Each character as a key of the keyboard; "\\n" is Enter."""
        for c in text:
            if c == "\n":
                self.key("Enter", "Enter", 13, "\r")
            elif c == " ":
                self.key(" ", "Space", 32, " ")
            elif c.isascii() and c.isalnum():
                upper = c.upper()
                code = ("Key" if c.isalpha() else "Digit") + upper
                self.key(c, code, ord(upper), c)
            else:
                self.key(c, "", 0, c)

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left", "clickCount": 1})

    def touch(self, x, y):
        self.call("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": x, "y": y}]})
        self.call("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def screenshot(self, x, y, width, height):
        """PNG bytes of the page's pixels in the rectangle (CSS pixels)."""
        data = self.call("Page.captureScreenshot", {
            "format": "png", "fromSurface": True,
            "clip": {"x": x, "y": y, "width": width, "height": height, "scale": 1}})["data"]
        return base64.b64decode(data)

    # ---- The program's files, as the page's file system holds them.
    def read(self, path):
        """The file's bytes, or None when there is none."""
        data = self.eval("(function(){try{var b=FS.readFile(%s);var s='';for(var i=0;i<b.length;i++)"
                         "s+=String.fromCharCode(b[i]);return btoa(s);}catch(e){return null;}})()"
                         % json.dumps(path))
        return None if data is None else base64.b64decode(data)

    def transcript(self):
        """The lines of this visit's transcript (the newest file)."""
        text = self.eval("""(function () {
            try {
                var d = '/home/web_user/Documents/aichat';
                var n = FS.readdir(d).filter(function (x) { return /\\.txt$/.test(x); });
                n.sort(function (a, b) { return FS.stat(d + '/' + a).mtime - FS.stat(d + '/' + b).mtime; });
                return n.length ? FS.readFile(d + '/' + n[n.length - 1], { encoding: 'utf8' }) : '';
            } catch (e) {
                return '';
            }
        })()""")
        return [line for line in text.splitlines() if line.strip()]


def query(**params):
    return "?" + urllib.parse.urlencode(params) if params else ""


def png_pixels(data):
    """(width, height, rows of (r, g, b)) of a PNG's bytes: 8-bit RGB or
    RGBA, not interlaced, as Chromium's screenshots and the device's own
    pictures are."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure("not a PNG")
    pos, idat = 8, b""
    width = height = channels = 0
    while pos < len(data):
        (n,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise Failure("a PNG of a kind this reader does not take")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, i = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = previous[x]
            c = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows
