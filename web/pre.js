// Runs before the game: the save folder lives in the browser's storage
// (IndexedDB), read in before main() and written back after every save.
Module.preRun = Module.preRun || [];
Module.preRun.push(function () {
  FS.mkdir("/save");
  FS.mount(IDBFS, {}, "/save");
  addRunDependency("amble-save");
  FS.syncfs(true, function (err) {
    if (err) console.error("could not read the saved game: " + err);
    removeRunDependency("amble-save");
  });
});

(function () {
  let syncing = false, again = false, waiting = [];
  // One copy at a time; a save made meanwhile is copied right after it.
  // `done` (optional) runs once every save made so far is in the storage.
  Module.ambleSyncSave = function (done) {
    if (done) waiting.push(done);
    if (syncing) { again = true; return; }
    syncing = true;
    const finished = waiting;
    waiting = [];
    FS.syncfs(false, function (err) {
      syncing = false;
      if (err) console.error("could not keep the saved game: " + err);
      if (again || waiting.length) { again = false; Module.ambleSyncSave(); }
      finished.forEach((f) => f());
    });
  };
})();
