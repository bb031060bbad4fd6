// The device in a page (the web build's first --pre-js): the program folder
// in the page's file system, the user's files kept in IndexedDB, the canvas
// the screen is drawn into, and what the user does turned into the device's
// events (web_backend.cpp takes them). The program's page (its shell, with
// the elements #area, #screen, #keys and #note, and its own script) comes
// with the program.
//
// The program runs on a worker; everything here runs on the page's thread.
// Workers load this file too and leave it at once.
//
// Files: the shipped layer (strings, avatars, fonts) is packed into /app,
// where the program file "is" (/proc/self/exe names /app/varn-engine); the
// user's layer ($XDG_DATA_HOME, the program's folder in it) lives under
// /data, an IndexedDB file system. The program's syncs and
// renames (device/core/file_sync_web.cpp) write it to IndexedDB before they
// return, so that a line answered is a line kept, whatever happens to the tab.
//
// One writer: the page that holds the Web Lock "user-files" keeps the user's
// files; a second tab of the same page runs without keeping anything and
// says so (Module.varnTexts.notOwner, which the program's script may word).
if (typeof window !== 'undefined' && typeof importScripts !== 'function') (function () {
  'use strict';
  var params = new URLSearchParams(window.location.search);
  var canvas = document.getElementById('screen');
  var area = document.getElementById('area');
  var keys = document.getElementById('keys');
  var note = document.getElementById('note');
  var context = canvas.getContext('2d', { alpha: false });
  // What the page says; the program's script may word it its own way.
  var texts = Module.varnTexts = Module.varnTexts || {};
  function text(name, fallback) { return texts[name] || fallback; }
  function say(line) { note.textContent = line; }

  // The program's memory grows while it runs; the page's views of it follow.
  function views() {
    if (wasmMemory.buffer !== buffer) updateGlobalBufferAndViews(wasmMemory.buffer);
  }

  // ---- The command line: the address's screen and zoom, as --screen and --zoom.
  Module.arguments = Module.arguments || [];
  var screen = params.get('screen');
  if (screen && /^\d+x\d+$/.test(screen)) {
    Module.arguments.push('--screen', screen);
    Module.varnFixedScreen = true;
    area.classList.add('fixed');
  }
  var zoom = params.get('zoom');
  if (zoom && /^[1-8]$/.test(zoom)) Module.arguments.push('--zoom', zoom);
  var ticks = params.get('ticks');
  if (ticks && /^\d+$/.test(ticks)) Module.arguments.push('--ticks', ticks);

  Module.varnArea = function () {
    return { width: Math.max(1, Math.floor(area.clientWidth)), height: Math.max(1, Math.floor(area.clientHeight)) };
  };

  // ---- Files.
  Module.varnOwnsFiles = false;
  var syncing = false;      // a write to IndexedDB is under way
  var waiting = [];         // the writes asked for since: { flag, path }
  var failed = false;

  function finish(flags) {
    views();
    flags.forEach(function (flag) {
      if (!flag) return;
      Atomics.store(HEAP32, flag >> 2, 1);
      Atomics.notify(HEAP32, flag >> 2);
    });
  }

  // The files written to IndexedDB as its file system keeps them (path,
  // time, mode and bytes), in one transaction: a sync of one file needs no
  // look at all the others, as a whole sync takes.
  function pushFiles(paths, done) {
    IDBFS.getDB('/data', function (error, db) {
      if (error) return done(error);
      var entries = {}, left = paths.length;
      paths.forEach(function (path) {
        IDBFS.loadLocalEntry(path, function (error, entry) {
          if (!error) entries[path] = entry;
          if (--left) return;
          var transaction = db.transaction([IDBFS.DB_STORE_NAME], 'readwrite');
          var store = transaction.objectStore(IDBFS.DB_STORE_NAME);
          Object.keys(entries).forEach(function (p) { store.put(entries[p], p); });
          transaction.oncomplete = function () { done(null); };
          transaction.onerror = function (e) { e.preventDefault(); done(transaction.error); };
        });
      });
    });
  }

  function push() {
    syncing = true;
    var batch = waiting;
    waiting = [];
    var paths = batch.map(function (w) { return w.path; });
    function done(error) {
      syncing = false;
      if (error && !failed) {
        failed = true;
        say(text('notKept', 'This browser does not keep the files') + ' (' + error + ').');
      }
      finish(batch.map(function (w) { return w.flag; }));
      if (waiting.length) push();
    }
    // A rename, or a sync with no file named: everything that changed.
    if (paths.indexOf(null) >= 0) FS.syncfs(false, done);
    else pushFiles(paths.filter(function (p, i) { return paths.indexOf(p) === i; }), done);
  }

  // Writes the user's files to IndexedDB: the file open as `fd` when it is
  // one of them (a sync), else all that changed (a rename, the page going
  // away). `flag` (an address of the program's, or 0) is set to 1 and woken
  // once they are written.
  Module.varnPersist = function (flag, fd) {
    if (!Module.varnOwnsFiles) { finish([flag]); return; }
    var path = null;
    if (fd !== undefined && fd >= 0) {
      try {
        var stream = FS.getStream(fd);
        // IndexedDB's copy is written when the file's time differs from it;
        // two writes within one millisecond would look like one.
        stream.node.timestamp = Math.max(Date.now(), stream.node.timestamp + 1);
        if (/^\/data\//.test(stream.path)) path = stream.path;
      } catch (e) { /* not open: everything */ }
    }
    waiting.push({ flag: flag, path: path });
    if (!syncing) push();
  };

  Module.preRun = Module.preRun || [];
  Module.preRun.push(function () {
    FS.symlink('/app/varn-engine', '/proc/self/exe');
    ENV.XDG_DATA_HOME = '/data';
    var language = params.get('lang') || navigator.language || 'en';
    ENV.LANG = language.replace('-', '_') + '.UTF-8';
    FS.mkdir('/data');
    FS.mount(IDBFS, {}, '/data');
    addRunDependency('user-files');
    var pending = 2;
    function ready() { if (--pending === 0) removeRunDependency('user-files'); }
    FS.syncfs(true, function (error) {
      if (error) say(text('noFiles', 'This browser keeps no files: they last as long as the page') + ' (' + error + ').');
      ready();
    });
    if (navigator.locks) {
      navigator.locks.request('user-files', { ifAvailable: true }, function (lock) {
        Module.varnOwnsFiles = lock !== null;
        if (!lock) say(text('notOwner', 'This page is open in another tab: this tab keeps nothing.'));
        ready();
        // Held for as long as the page lives.
        return lock ? new Promise(function () {}) : undefined;
      });
    } else {
      Module.varnOwnsFiles = true;
      ready();
    }
    if (navigator.storage && navigator.storage.persist) navigator.storage.persist();
  });

  // The page going away or out of sight: write what is not written yet.
  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'hidden') Module.varnPersist(0, -1);
  });
  window.addEventListener('pagehide', function () { Module.varnPersist(0, -1); });

  // ---- The screen.
  var zoomNow = 1;
  var edit = null;   // the focused edit control, in screen pixels
  var info = 0;
  var firstFrame = null;
  var image = null;

  function place(width, height) {
    var ratio = window.devicePixelRatio || 1;
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    canvas.style.width = (width * zoomNow / ratio) + 'px';
    canvas.style.height = (height * zoomNow / ratio) + 'px';
  }

  Module.varnDraw = function () {
    if (!info) info = _malloc(9 * 4);
    var pixels = _varn_web_take_frame(info);
    if (!pixels) return;
    views();
    var i = info >> 2;
    var width = HEAP32[i], height = HEAP32[i + 1], top = HEAP32[i + 7], bottom = HEAP32[i + 8];
    zoomNow = HEAP32[i + 2] || 1;
    edit = HEAP32[i + 5] > HEAP32[i + 3] ? { left: HEAP32[i + 3], top: HEAP32[i + 4], right: HEAP32[i + 5], bottom: HEAP32[i + 6] } : null;
    // For the page's tests: where a finger opens the keyboard.
    canvas.dataset.edit = edit ? [edit.left, edit.top, edit.right, edit.bottom].join(',') : '';
    if (!image || image.width !== width || image.height !== height) {
      place(width, height);
      image = context.createImageData(width, height);
      top = 0;
      bottom = height;
    }
    if (top < bottom) {
      // ImageData takes no shared memory: the rows that changed are copied
      // into the image kept for the next frame, and only they are drawn.
      image.data.set(HEAPU8.subarray(pixels + top * width * 4, pixels + bottom * width * 4), top * width * 4);
      context.putImageData(image, 0, 0, 0, top, width, bottom - top);
    }
    if (firstFrame === null) {
      firstFrame = performance.now();
      canvas.dataset.firstFrame = String(firstFrame);
    }
    canvas.dataset.frames = String((Number(canvas.dataset.frames) || 0) + 1);
  };

  Module.varnTitle = function (text) {
    document.title = UTF8ToString(text);
    _free(text);
  };

  Module.varnShown = function () {
    if (note.textContent === 'Starting…') say('');
  };

  Module.varnEnded = function () {
    say(text('ended', 'The program has ended. Reload the page to start it again.'));
  };

  Module.varnOpen = function (text) {
    var address = UTF8ToString(text);
    _free(text);
    if (!/^https?:\/\//i.test(address)) return;
    // A new tab that cannot reach back to this one; where the browser keeps
    // it from opening, the address as a link in the page.
    var opened = window.open(address, '_blank');
    if (opened) {
      opened.opener = null;
    } else {
      note.textContent = '';
      var link = document.createElement('a');
      link.href = address;
      link.target = '_blank';
      link.rel = 'noopener noreferrer';
      link.textContent = address;
      note.appendChild(link);
    }
  };

  new ResizeObserver(function () {
    if (!Module.varnFixedScreen && typeof _varn_web_area === 'function') {
      var ratio = window.devicePixelRatio || 1;
      var size = Module.varnArea();
      _varn_web_area(Math.floor(size.width * ratio), Math.floor(size.height * ratio));
    }
  }).observe(area);

  // ---- Keys and text.
  // The device's virtual keys are the keyboard codes the browser reports.
  var deviceKeys = { 8: 1, 9: 1, 13: 1, 16: 1, 17: 1, 18: 1, 27: 1, 32: 1, 33: 1, 34: 1, 35: 1, 36: 1,
                     37: 1, 38: 1, 39: 1, 40: 1, 45: 1, 46: 1 };
  function virtualKey(e) {
    var code = e.keyCode;
    if ((code >= 65 && code <= 90) || (code >= 48 && code <= 57) || (code >= 112 && code <= 123)) return code;
    return deviceKeys[code] ? code : 0;
  }

  function sendText(text) {
    for (var i = 0; i < text.length; ++i) _varn_web_unit(text.charCodeAt(i));
  }

  function started() { return typeof _varn_web_key === 'function' && runDependencies === 0; }

  document.addEventListener('keydown', function (e) {
    // Keys for the page's own controls are theirs.
    var target = e.target;
    if (!started() || (target !== keys && /^(INPUT|BUTTON|SELECT|TEXTAREA)$/.test(target.tagName))) return;
    var typing = document.activeElement === keys;
    var vk = virtualKey(e);
    if (e.isComposing || e.keyCode === 229) return;  // an input method's: its text comes as input
    var character = e.key && [...e.key].length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey;
    if (typing && character) return;  // the field's input event brings it
    if (vk) _varn_web_key(vk, 1);
    if (character) sendText(e.key);
    if (vk || character) e.preventDefault();
  });
  document.addEventListener('keyup', function (e) {
    if (!started()) return;
    var vk = virtualKey(e);
    if (!vk) return;
    if (document.activeElement === keys && e.key && [...e.key].length === 1) return;
    _varn_web_key(vk, 0);
    e.preventDefault();
  });
  document.addEventListener('paste', function (e) {
    if (!started()) return;
    var text = e.clipboardData && e.clipboardData.getData('text/plain');
    if (text) sendText(text.replace(/\r?\n/g, ' '));
    e.preventDefault();
  });

  // The phone's keyboard: its text arrives in the hidden field, whole words
  // once an input method has composed them.
  var composing = false;
  keys.addEventListener('compositionstart', function () { composing = true; });
  keys.addEventListener('compositionend', function (e) {
    composing = false;
    if (e.data) sendText(e.data);
    keys.value = '';
  });
  keys.addEventListener('beforeinput', function (e) {
    if (!started()) return;
    if (e.inputType === 'deleteContentBackward' && !composing && keys.value === '') {
      _varn_web_key(8, 1);
      _varn_web_key(8, 0);
    } else if (e.inputType === 'insertLineBreak' || e.inputType === 'insertParagraph') {
      _varn_web_key(13, 1);
      _varn_web_key(13, 0);
      e.preventDefault();
    }
  });
  keys.addEventListener('input', function (e) {
    if (!started() || composing || e.isComposing) return;
    if (keys.value) sendText(keys.value);
    keys.value = '';
  });

  // ---- The stylus: a mouse's left button, a pen or a finger.
  function at(e) {
    var box = canvas.getBoundingClientRect();
    var ratio = window.devicePixelRatio || 1;
    return { x: Math.floor((e.clientX - box.left) * ratio), y: Math.floor((e.clientY - box.top) * ratio) };
  }
  function onEdit(p) {
    if (!edit) return false;
    var x = p.x / zoomNow, y = p.y / zoomNow;
    return x >= edit.left && x < edit.right && y >= edit.top && y < edit.bottom;
  }
  var down = null;
  canvas.addEventListener('pointerdown', function (e) {
    if (!started() || e.button !== 0 || down !== null) return;
    down = e.pointerId;
    canvas.setPointerCapture(e.pointerId);
    var p = at(e);
    _varn_web_press(p.x, p.y, 1);
    if (e.pointerType === 'mouse') canvas.focus();
    e.preventDefault();
  });
  canvas.addEventListener('pointermove', function (e) {
    if (e.pointerId !== down) return;
    var p = at(e);
    _varn_web_move(p.x, p.y);
  });
  function lift(e) {
    if (e.pointerId !== down) return;
    down = null;
    var p = at(e);
    _varn_web_press(p.x, p.y, 0);
    // A finger on the input box opens the phone's keyboard; elsewhere it goes.
    if (e.pointerType !== 'mouse') {
      if (onEdit(p)) keys.focus({ preventScroll: true }); else keys.blur();
    }
  }
  canvas.addEventListener('pointerup', lift);
  canvas.addEventListener('pointercancel', lift);
  canvas.addEventListener('contextmenu', function (e) { e.preventDefault(); });

})();
