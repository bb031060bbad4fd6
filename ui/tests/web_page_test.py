#!/usr/bin/python3
"""The chatterbot's web page in a real headless Chromium.

    web_page_test.py PAGE_FOLDER REFERENCE_SHOT BRAIN_TOOL [unittest arguments]

PAGE_FOLDER is build-web/page (scripts/web.sh build), REFERENCE_SHOT the
desktop build's web_reference_shot, BRAIN_TOOL its varn-brain. Every test
starts its own browser on a fresh profile; the page's server is one for all.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "device", "backend", "web", "tests"))
from browser import Browser, Failure, Server, png_pixels  # noqa: E402

PAGE = REFERENCE = BRAIN_TOOL = None
SERVER = None


class ChatPage:
    """The program in a tab, as its user sees it."""

    def __init__(self, tab):
        self.tab = tab

    def started(self):
        self.tab.wait("document.getElementById('screen') && Number(document.getElementById('screen')"
                      ".dataset.frames) > 0", 30, "the first frame")
        self.tab.wait("typeof _varn_web_key === 'function' && runDependencies === 0", 30, "the program's start")
        return self

    def greeted(self):
        self.wait_lines(1, "the greeting")
        return self

    def lines(self):
        return self.tab.transcript()

    def wait_lines(self, count, what):
        deadline = time.time() + 30
        while len(self.lines()) < count:
            if time.time() > deadline:
                raise Failure("waited for %s; the transcript holds %r" % (what, self.lines()))
            time.sleep(0.05)

    def say(self, line):
        """Types the line and Enter; its answer."""
        before = len(self.lines())
        self.tab.type(line + "\n")
        self.wait_lines(before + 2, "the answer to %r" % line)
        said = self.lines()
        assert said[before] == "user: " + line, said
        return said[before + 1]

    def words(self):
        answer = self.say("!listwords")
        found = re.search(r"([\d ]+) known word", answer)
        if not found:
            raise Failure("!listwords answered %r" % answer)
        return int(found.group(1).replace(" ", ""))

    def frames(self):
        return int(self.tab.eval("Number(document.getElementById('screen').dataset.frames)"))

    def still(self):
        """Waits until no frame has come for a while."""
        last = -1
        for _ in range(100):
            now = self.frames()
            if now == last:
                return
            last = now
            time.sleep(0.3)

    def reloaded(self, origin, what):
        """Waits for a new document in the tab (its time origin differs) and
        its program's start."""
        self.tab.wait("performance.timeOrigin !== %r" % origin, 30, what)
        return self.started()

    def origin(self):
        return self.tab.eval("performance.timeOrigin")

    def note(self):
        return self.tab.eval("document.getElementById('note').textContent")


def program_folder(work):
    """A scratch program folder: the reference tool beside the desktop
    build's shipped files, as the program itself lies in build/app."""
    app = os.path.dirname(BRAIN_TOOL)
    folder = os.path.join(work, "app")
    if not os.path.isdir(folder):
        os.makedirs(folder)
        shutil.copytree(os.path.join(app, "strings"), os.path.join(folder, "strings"))
        for name in os.listdir(app):
            if name.endswith(".gif"):
                shutil.copy(os.path.join(app, name), folder)
        shutil.copy(REFERENCE, folder)
    return os.path.join(folder, os.path.basename(REFERENCE))


class PageTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="varn-web-")

    def tearDown(self):
        if not getattr(self, "_keep", False):
            shutil.rmtree(self.work, ignore_errors=True)

    def profile(self, name="profile"):
        return os.path.join(self.work, name)

    def open(self, browser, query="?lang=en"):
        return ChatPage(browser.open(SERVER.url + query)).started()

    def test_shows_the_waiting_screen_then_greets_and_answers(self):
        with Browser(self.profile()) as browser:
            tab = browser.open(SERVER.url + "?lang=en")
            page = ChatPage(tab)
            # The waiting screen: drawn while the brain loads, before any line.
            tab.wait("Number(document.getElementById('screen').dataset.frames) > 0", 30, "the first frame")
            self.assertEqual(page.lines(), [])
            page.started().greeted()
            self.assertEqual(len(page.lines()), 1)
            answer = page.say("hello little robot")
            self.assertTrue(answer.strip(), "an empty answer")
            self.assertEqual(tab.eval("document.title"), "VARN Engine")

    def test_listwords_counts_the_words_taught(self):
        with Browser(self.profile()) as browser:
            page = self.open(browser).greeted()
            before = page.words()
            page.say("zebras gallop quickly")
            self.assertEqual(page.words(), before + 3)
            page.say("zebras gallop")  # known words: nothing new
            self.assertEqual(page.words(), before + 3)

    def test_a_reload_keeps_the_words_taught(self):
        with Browser(self.profile()) as browser:
            page = self.open(browser).greeted()
            before = page.words()
            page.say("pelicans yodel softly")
            origin = page.origin()
            page.tab.call("Page.reload")
            page.reloaded(origin, "the reload").greeted()
            self.assertEqual(page.words(), before + 3)

    def test_a_browser_killed_right_after_an_answer_loses_no_answered_line(self):
        with Browser(self.profile()) as browser:
            page = self.open(browser).greeted()
            before = page.words()
            page.say("walruses knit mittens")
            page.say("badgers bake bagels")
            browser.kill()
        with Browser(self.profile()) as browser:
            page = self.open(browser).greeted()
            self.assertEqual(page.words(), before + 6)

    def test_a_second_tab_does_not_overwrite_the_first_tabs_brain(self):
        with Browser(self.profile()) as browser:
            first = self.open(browser).greeted()
            before = first.words()
            first.say("alpacas whistle")
            second = self.open(browser).greeted()
            self.assertIn("open in another tab", second.note())
            self.assertEqual(second.words(), before + 2)  # it reads the first tab's brain
            second.say("unicorns juggle marmalade")
            self.assertEqual(second.words(), before + 5)
            second.tab.close()
            self.assertEqual(first.note(), "")
            self.assertEqual(first.words(), before + 2)
            browser.kill()
        with Browser(self.profile()) as browser:
            self.assertEqual(self.open(browser).greeted().words(), before + 2)

    def test_a_phone_types_through_its_own_keyboard_into_the_input_box(self):
        with Browser(self.profile(), 360, 700) as browser:
            tab = browser.open("about:blank")
            tab.call("Emulation.setDeviceMetricsOverride",
                     {"width": 360, "height": 640, "deviceScaleFactor": 2, "mobile": True})
            tab.call("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 1})
            tab.navigate(SERVER.url + "?lang=en")
            page = ChatPage(tab).started().greeted()
            # The screen follows the phone's page as it follows a desktop
            # window: the page's 360 x 590 at the zoom of its pixel ratio (2)
            # holds a 320 x 480 screen, centred.
            size = tab.eval("[document.getElementById('screen').width, document.getElementById('screen').height]")
            self.assertEqual(size, [320, 480])
            left = tab.eval("document.getElementById('screen').getBoundingClientRect().left")
            self.assertEqual(left, 20)
            self.assertEqual(tab.eval("document.activeElement.id"), "")
            tab.wait("document.getElementById('screen').dataset.edit", 10, "the input box's place")
            x, y = tab.eval("""(function () {
                var c = document.getElementById('screen'), b = c.getBoundingClientRect();
                var e = c.dataset.edit.split(',').map(Number), scale = b.width / c.width;
                return [b.left + (e[0] + e[2]) / 2 * scale, b.top + (e[1] + e[3]) / 2 * scale];
            })()""")
            tab.touch(x, y)
            tab.wait("document.activeElement.id === 'keys'", 10, "the hidden field's focus after the tap")
            before = len(page.lines())
            # What the phone's keyboard sends: a word its input method composed,
            # then text, then Enter.
            tab.call("Input.imeSetComposition", {"text": "pengu", "selectionStart": 5, "selectionEnd": 5})
            tab.call("Input.insertText", {"text": "penguins"})
            tab.call("Input.insertText", {"text": " waddle"})
            tab.key("Enter", "Enter", 13, "\r")
            page.wait_lines(before + 2, "the answer to the phone's line")
            self.assertEqual(page.lines()[before], "user: penguins waddle")
            if os.environ.get("VARN_WEB_PHONE_SHOT"):
                page.say("do you like the sea")
                page.still()
                box = tab.eval("(function(){var b=document.body.getBoundingClientRect();return [b.width,b.height]})()")
                with open(os.environ["VARN_WEB_PHONE_SHOT"], "wb") as out:
                    out.write(tab.screenshot(0, 0, box[0], box[1]))

    def test_the_about_boxs_web_address_opens_in_a_new_tab(self):
        with Browser(self.profile()) as browser:
            page = self.open(browser, "?lang=en&screen=240x320").greeted()
            page.tab.click(200, 308)  # MENU
            page.still()
            frames = page.frames()
            page.tab.click(185, 281)  # About
            page.tab.wait("Number(document.getElementById('screen').dataset.frames) > %d" % frames, 10,
                          "the about box")
            page.still()
            page.tab.click(120, 200)  # anywhere on the box
            deadline = time.time() + 10
            while True:
                urls = [t["url"] for t in browser.call("Target.getTargets")["targetInfos"]]
                if any(u.startswith("https://varn-engine.example") for u in urls):
                    break
                self.assertLess(time.time(), deadline, "no tab opened; the tabs: %r" % urls)
                time.sleep(0.1)
            self.assertEqual(page.note(), "")  # no link shown in its place

    def test_the_chat_view_is_the_desktop_builds_pixel_for_pixel(self):
        lines = ["hello there", "do you like long walks in the park"]
        for size in ("240x320", "480x640"):
            with self.subTest(size=size):
                width, height = map(int, size.split("x"))
                reference = os.path.join(self.work, "desktop-%s.png" % size)
                folders = {name: os.path.join(self.work, size, name) for name in ("home", "data", "docs", "run")}
                for folder in folders.values():
                    os.makedirs(folder, mode=0o700)
                env = dict(os.environ, HOME=folders["home"], XDG_DATA_HOME=folders["data"],
                           XDG_DOCUMENTS_DIR=folders["docs"], XDG_RUNTIME_DIR=folders["run"], LANG="C.UTF-8")
                subprocess.run([program_folder(self.work), size, reference] + lines, env=env, check=True,
                               timeout=120)
                with Browser(self.profile("profile-" + size)) as browser:
                    page = self.open(browser, "?lang=en&ticks=0&screen=" + size).greeted()
                    for line in lines:
                        page.say(line)
                    page.still()
                    shot = page.tab.screenshot(0, 0, width, height)
                with open(os.path.join(self.work, "page-%s.png" % size), "wb") as out:
                    out.write(shot)
                w, h, page_rows = png_pixels(shot)
                with open(reference, "rb") as f:
                    rw, rh, desktop_rows = png_pixels(f.read())
                self.assertEqual((w, h), (width, height))
                self.assertEqual((rw, rh), (width, height))
                differ = [(x, y) for y in range(h) for x in range(w) if page_rows[y][x] != desktop_rows[y][x]]
                if differ:
                    self._keep = True
                self.assertEqual(differ[:20], [], "%d pixels differ; both pictures are in %s" % (len(differ), self.work))

    def test_a_brain_downloaded_and_uploaded_into_a_fresh_profile_is_the_same_brain(self):
        downloads = os.path.join(self.work, "downloads")
        os.makedirs(downloads)
        with Browser(self.profile("first")) as browser:
            browser.call("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
            page = self.open(browser).greeted()
            page.say("kangaroos box politely")
            words = page.words()
            page.tab.eval("document.getElementById('brain-down').click()")
            downloaded = os.path.join(downloads, "brain.dat")
            deadline = time.time() + 30
            while not os.path.exists(downloaded) or os.path.getsize(downloaded) == 0:
                self.assertLess(time.time(), deadline, "no brain.dat was downloaded")
                time.sleep(0.1)
            time.sleep(0.5)
        with Browser(self.profile("second")) as browser:
            page = self.open(browser).greeted()
            document = page.tab.call("DOM.getDocument")["root"]["nodeId"]
            node = page.tab.call("DOM.querySelector", {"nodeId": document, "selector": "#brain-up"})["nodeId"]
            origin = page.origin()
            page.tab.call("DOM.setFileInputFiles", {"nodeId": node, "files": [downloaded]})
            page.reloaded(origin, "the page's start on the uploaded brain")
            # As the page keeps it, before the program's next save.
            kept = page.tab.read("/data/varn-engine/brain.dat")
            page.greeted()
            self.assertEqual(page.words(), words)
        uploaded = os.path.join(self.work, "uploaded.dat")
        with open(uploaded, "wb") as out:
            out.write(kept)

        def dump(path):
            return subprocess.run([BRAIN_TOOL, "dump", "-b", path], check=True, capture_output=True,
                                  timeout=60).stdout

        self.assertEqual(dump(uploaded), dump(downloaded))
        self.assertIn(b'"word":"kangaroos"', dump(downloaded))


def main():
    global PAGE, REFERENCE, BRAIN_TOOL, SERVER
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    PAGE, REFERENCE, BRAIN_TOOL = (os.path.abspath(a) for a in sys.argv[1:4])
    with Server(PAGE) as server:
        SERVER = server
        unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)


if __name__ == "__main__":
    main()
