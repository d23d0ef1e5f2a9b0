// Kivo's part of a game's page script: the command line from the query
// string, the saved files in IndexedDB, and the hooks a page or a test uses
// (documented in docs/web.md). The same script runs in every worker thread,
// where only the module's own start-up applies.
if (typeof window !== 'undefined' && typeof importScripts !== 'function') (function () {
  var persisted = ['/home/web_user/.config', '/home/web_user/.local/share'];
  var scriptUrl = (document.currentScript && document.currentScript.src) || location.href;
  var programName = scriptUrl.replace(/[?#].*$/, '').replace(/^.*\//, '').replace(/\.js$/, '') || 'game';

  // The program lives in /kivo beside its data package, as on the desktop.
  Module['thisProgram'] = '/kivo/' + programName;

  // ?seed=784&record&demofile=x.dmo -> -seed=784 -record -demofile=x.dmo
  var args = [];
  location.search.replace(/^\?/, '').split('&').forEach(function (part) {
    if (!part) return;
    var eq = part.indexOf('=');
    var name = decodeURIComponent((eq < 0 ? part : part.slice(0, eq)).replace(/\+/g, ' '));
    if (name.charAt(0) !== '-') name = '-' + name;
    args.push(eq < 0 ? name : name + '=' + decodeURIComponent(part.slice(eq + 1).replace(/\+/g, ' ')));
  });
  if (!Module['arguments']) Module['arguments'] = args;

  function isPersisted(path) {
    if (typeof path !== 'string') return false;
    return persisted.some(function (dir) { return path === dir || path.indexOf(dir + '/') === 0; });
  }

  // Saving: every write that ends below a persisted folder is copied to
  // IndexedDB right after; one copy runs at a time, a write during it asks
  // for another. Waiters of kivoWhenSaved resolve once nothing is pending.
  var syncing = false, again = false, waiters = [];
  Module['kivoSaveCount'] = 0;
  function scheduleSync() {
    if (syncing) { again = true; return; }
    syncing = true;
    again = false;
    setTimeout(function () {
      FS.syncfs(false, function (err) {
        syncing = false;
        if (err) console.error('Kivo: the saved files could not be written to IndexedDB (' + persisted.join(', ') + '): ' + err);
        else Module['kivoSaveCount']++;
        if (again) { scheduleSync(); return; }
        var w = waiters; waiters = [];
        w.forEach(function (f) { f(!err); });
      });
    }, 0);
  }
  window.kivoWhenSaved = function () {
    return new Promise(function (resolve) {
      if (!syncing) { resolve(true); return; }
      waiters.push(resolve);
    });
  };

  function watchWrites() {
    var close = FS.close;
    FS.close = function (stream) {
      var path = stream && stream.path, writing = stream && (stream.flags & 3) !== 0;
      var result = close.apply(this, arguments);
      if (writing && isPersisted(path)) scheduleSync();
      return result;
    };
    ['rename', 'unlink', 'rmdir', 'mkdir'].forEach(function (op) {
      var original = FS[op];
      FS[op] = function (path, other) {
        var result = original.apply(this, arguments);
        if (isPersisted(path) || isPersisted(other)) scheduleSync();
        return result;
      };
    });
  }

  function writeFile(path, data) {
    var dir = path.replace(/\/[^\/]*$/, '');
    if (dir) FS.mkdirTree(dir);
    FS.writeFile(path, typeof data === 'string' ? data : new Uint8Array(data));
  }

  // Files a test or a page hands in before the program starts:
  // window.kivoPendingFiles = [{path: '/home/web_user/...', data: Uint8Array}].
  window.kivoWriteFile = function (path, data) {
    if (typeof FS === 'undefined' || !Module['kivoStoreReady']) {
      (window.kivoPendingFiles = window.kivoPendingFiles || []).push({ path: path, data: data });
      return Promise.resolve(false);
    }
    writeFile(path, data);
    scheduleSync();
    return window.kivoWhenSaved();
  };
  window.kivoReadFile = function (path) {
    try { return FS.readFile(path); } catch (e) { return null; }
  };
  window.kivoListFiles = function (dir) {
    var out = [];
    (function walk(d) {
      var names;
      try { names = FS.readdir(d); } catch (e) { return; }
      names.forEach(function (n) {
        if (n === '.' || n === '..') return;
        var p = d.replace(/\/$/, '') + '/' + n;
        var st = FS.stat(p);
        if (FS.isDir(st.mode)) walk(p); else out.push(p);
      });
    })(dir || '/home/web_user');
    return out;
  };

  Module['preRun'] = Module['preRun'] || [];
  if (typeof Module['preRun'] === 'function') Module['preRun'] = [Module['preRun']];
  Module['preRun'].push(function () {
    persisted.forEach(function (dir) {
      FS.mkdirTree(dir);
      FS.mount(IDBFS, {}, dir);
    });
    addRunDependency('kivo-store');
    FS.syncfs(true, function (err) {
      if (err) console.error('Kivo: the saved files could not be read from IndexedDB (' + persisted.join(', ') + '): ' + err + '; starting without them');
      (window.kivoPendingFiles || []).forEach(function (f) { writeFile(f.path, f.data); });
      var handed = (window.kivoPendingFiles || []).length > 0;
      window.kivoPendingFiles = [];
      Module['kivoStoreReady'] = true;
      watchWrites();
      if (handed) scheduleSync();
      removeRunDependency('kivo-store');
    });
  });

  // A fault: a trap in the program, an abort, or an error in a script. The
  // program's crash handler writes its report and the demo being recorded
  // (once); the page shows a message and offers the newest demo.
  var faulted = false;
  function newestDemo() {
    var best = null, bestTime = -1;
    persisted.forEach(function (dir) {
      window.kivoListFiles(dir).forEach(function (p) {
        if (!/\.dmo$/i.test(p)) return;
        var t = FS.stat(p).mtime;
        t = t && t.getTime ? t.getTime() : Number(t);
        if (t >= bestTime) { best = p; bestTime = t; }
      });
    });
    return best;
  }
  function onFault(text) {
    if (faulted) return;
    faulted = true;
    console.error('Kivo: the program stopped: ' + text);
    try { if (Module['_kivo_page_fault']) Module['_kivo_page_fault'](); } catch (e) {
      console.error('Kivo: the crash handler failed too: ' + e);
    }
    var demo = null, bytes = null;
    try { demo = newestDemo(); bytes = demo && FS.readFile(demo); } catch (e) {}
    try { scheduleSync(); } catch (e) {}
    Module['kivoFault'] = { message: String(text), demo: demo };
    if (window.kivoShowFault) window.kivoShowFault(String(text), demo, bytes);
  }
  Module['kivoFaultHandler'] = onFault;
  Module['onAbort'] = function (what) { onFault('abort: ' + what); };
  window.addEventListener('error', function (e) {
    onFault((e.error && e.error.stack) || e.message || String(e));
  });
  window.addEventListener('unhandledrejection', function (e) {
    onFault('unhandled rejection: ' + ((e.reason && e.reason.stack) || e.reason));
  });
})();
