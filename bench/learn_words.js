// The page around learn_words in the web build (its --pre-js): the text the
// bench puts beside the page (text.txt) is fetched into the page's file
// system before main runs, and what the program prints is shown in the page
// for the bench to read.
if (typeof window !== 'undefined' && typeof importScripts !== 'function') {
  Module.arguments = ['/text.txt'];
  Module.print = function (line) { document.getElementById('out').textContent += line + '\n'; };
  Module.printErr = Module.print;
  Module.preRun = Module.preRun || [];
  Module.preRun.push(function () {
    addRunDependency('text');
    fetch('text.txt').then(function (r) { return r.arrayBuffer(); }).then(function (b) {
      FS.writeFile('/text.txt', new Uint8Array(b));
      removeRunDependency('text');
    });
  });
}
