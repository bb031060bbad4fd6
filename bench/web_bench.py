#!/usr/bin/python3
"""The web page's figures, measured in a headless Chromium (scripts/bench.sh).

    web_bench.py PAGE BENCH_PAGE TURNS_TEXT LEARN_TEXT RUNS

PAGE is build-web/page, BENCH_PAGE build-web/bench-page (learn_words). Prints
one "name=value" line per figure, in milliseconds or bytes:

  first_frame_ms   navigation to the first frame drawn, the page in the
                   browser's cache (median of RUNS reloads)
  turn_ms          a chat turn: a line of TURNS_TEXT sent to the page to its
                   answer in the transcript (median over the text's lines)
  learn_ms         learn_words over LEARN_TEXT in the page (median of RUNS)
  download_gzip    the page's files, each gzip'ed (-9), added up
"""
import gzip
import json
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "device", "backend", "web", "tests"))
from browser import Browser, Server  # noqa: E402

PAGE_FILES = ("index.html", "varn-engine.js", "varn-engine.worker.js", "varn-engine.wasm", "varn-engine.data")

# Sends each line to the program as typed characters and Enter, and times
# it to the answer's line in the transcript; polls without the 4 ms clamp of
# nested timers.
TURNS = """(async function (lines) {
  var folder = '/home/web_user/Documents/aichat';
  // The newest transcript: this visit's.
  function count() {
    var names = FS.readdir(folder).filter(function (n) { return /\\.txt$/.test(n); });
    names.sort(function (a, b) { return FS.stat(folder + '/' + a).mtime - FS.stat(folder + '/' + b).mtime; });
    return FS.readFile(folder + '/' + names[names.length - 1], { encoding: 'utf8' })
      .split('\\n').filter(function (l) { return l.trim(); }).length;
  }
  function tick() {
    return new Promise(function (resolve) {
      var c = new MessageChannel(); c.port1.onmessage = resolve; c.port2.postMessage(0);
    });
  }
  var times = [];
  for (var i = 0; i < lines.length; ++i) {
    var before = count(), start = performance.now();
    for (var j = 0; j < lines[i].length; ++j) _varn_web_unit(lines[i].charCodeAt(j));
    _varn_web_key(13, 1);
    _varn_web_key(13, 0);
    while (count() < before + 2) await tick();
    times.push(performance.now() - start);
  }
  return times;
})(%s)"""


def first_frame(browser, url, runs):
    tab = browser.open(url)
    tab.wait("Number(document.getElementById('screen').dataset.frames) > 0", 60, "the first frame")
    tab.wait("typeof _varn_web_key === 'function' && runDependencies === 0", 60, "the program's start")
    times = []
    for _ in range(runs):
        origin = tab.eval("performance.timeOrigin")
        tab.call("Page.reload")
        tab.wait("performance.timeOrigin !== %r && document.getElementById('screen') && "
                 "document.getElementById('screen').dataset.firstFrame" % origin, 60, "the reload's first frame")
        times.append(float(tab.eval("document.getElementById('screen').dataset.firstFrame")))
        # The reload's program settles before the next (its brain is the same).
        tab.wait("typeof _varn_web_key === 'function' && runDependencies === 0", 60, "the program's start")
    return statistics.median(times), tab


def main():
    page, bench_page, turns_text, learn_text, runs = sys.argv[1:6]
    runs = int(runs)
    work = tempfile.mkdtemp(prefix="varn-web-bench-")
    try:
        with open(turns_text, encoding="utf-8") as f:
            lines = [line.rstrip("\n") for line in f if line.strip()]
        with Server(page) as server, Browser(os.path.join(work, "profile")) as browser:
            frame, tab = first_frame(browser, server.url + "?lang=en", runs)
            print("first_frame_ms=%.1f" % frame)
            deadline = 30
            while not tab.transcript() and deadline > 0:
                time.sleep(0.1)
                deadline -= 0.1
            times = tab.eval(TURNS % json.dumps(lines), timeout=300)
            print("turn_ms=%.3f" % statistics.median(times))

        shutil.copy(learn_text, os.path.join(bench_page, "text.txt"))
        with Server(bench_page) as server, Browser(os.path.join(work, "learn")) as browser:
            tab = browser.open(server.url + "learn_words.html")
            results = []
            for _ in range(runs):
                origin = tab.eval("performance.timeOrigin")
                tab.call("Page.reload")
                out = tab.wait("performance.timeOrigin !== %r && document.getElementById('out') && "
                               "document.getElementById('out').textContent" % origin, 300, "learn_words")
                results.append(float(out.split("learn_ms=")[1].split()[0]))
            print("learn_ms=%.3f" % statistics.median(results))

        total = 0
        for name in PAGE_FILES:
            with open(os.path.join(page, name), "rb") as f:
                total += len(gzip.compress(f.read(), 9))
        print("download_gzip=%d" % total)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
