// The chat program's page (its second --pre-js, after the device's
// device/backend/web/page.js): its words for the device's notes, and the
// controls under the screen: this visit's transcript, and the brain
// downloaded or uploaded as the same brain.dat the desktop programs use.
if (typeof window !== 'undefined' && typeof importScripts !== 'function') (function () {
  'use strict';
  var note = document.getElementById('note');
  var dataFolder = '/data/varn-engine';
  var brainFile = dataFolder + '/brain.dat';
  var journalFile = brainFile + '.journal';
  var documents = '/home/web_user/Documents/aichat';
  function say(line) { note.textContent = line; }

  Module.varnTexts = Module.varnTexts || {};
  Module.varnTexts.notOwner = 'This brain is open in another tab: this tab runs without saving.';
  Module.varnTexts.notKept = 'This browser does not keep the brain: it is lost when the page closes';
  Module.varnTexts.noFiles = 'This browser keeps no files: the brain lasts as long as the page';
  Module.varnTexts.ended = 'The chatterbot has ended. Reload the page to chat again.';

  function save(name, bytes, type) {
    var link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type: type }));
    link.download = name;
    document.body.appendChild(link);
    link.click();
    setTimeout(function () { URL.revokeObjectURL(link.href); link.remove(); }, 1000);
  }
  function size(path) {
    try { return FS.stat(path).size; } catch (e) { return -1; }
  }

  document.getElementById('transcript').addEventListener('click', function () {
    // The newest transcript is this visit's (their names need not sort by time).
    var names;
    try { names = FS.readdir(documents).filter(function (n) { return /\.txt$/.test(n); }); } catch (e) { names = []; }
    names.sort(function (a, b) { return FS.stat(documents + '/' + a).mtime - FS.stat(documents + '/' + b).mtime; });
    if (!names.length) { say('Nothing has been said yet.'); return; }
    var last = names[names.length - 1];
    save(last, FS.readFile(documents + '/' + last), 'text/plain;charset=utf-8');
  });

  // The brain file holds what was learned up to the last save; the lines
  // since are in the journal until the save that follows them (a few
  // seconds after the last line). The download waits for that save.
  var journalHeader = 32;
  document.getElementById('brain-down').addEventListener('click', function () {
    var tries = 0;
    (function attempt() {
      var journal = size(journalFile);
      if (journal > journalHeader && tries++ < 40) {
        say('Saving the brain…');
        setTimeout(attempt, 250);
        return;
      }
      if (size(brainFile) < 0) { say('There is no brain yet: it is saved after the first lines.'); return; }
      say('');
      save('brain.dat', FS.readFile(brainFile), 'application/octet-stream');
    })();
  });

  // An uploaded brain replaces this page's: written to the user's files with
  // no journal, kept, and the page starts again on it.
  document.getElementById('brain-up').addEventListener('change', function (e) {
    var file = e.target.files && e.target.files[0];
    if (!file) return;
    if (!Module.varnOwnsFiles) { say('This brain is open in another tab: upload it there.'); return; }
    file.arrayBuffer().then(function (buffer) {
      // The running program writes nothing more to IndexedDB.
      Module.varnOwnsFiles = false;
      try { FS.unlink(journalFile); } catch (err) { /* none */ }
      try { FS.mkdir(dataFolder); } catch (err) { /* there already */ }
      FS.writeFile(brainFile, new Uint8Array(buffer));
      say('Loading the uploaded brain…');
      FS.syncfs(false, function (error) {
        if (error) { say('The brain could not be kept: ' + error); return; }
        window.location.reload();
      });
    });
  });
})();
