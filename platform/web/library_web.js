// The web backend's JavaScript: the backend's waits, and what it hands the page (the picture,
// the console mirror, the stages, the screenshot, the end). Linked with --js-library.
mergeInto(LibraryManager.library, {
  // The browser holds a timeout set from a timeout's callback five deep to 4 ms at least: a
  // delay step of 1 ms would take four. A timeout set from a message's handler starts the count
  // afresh, so a short sleep deep in a chain of them hops through a MessageChannel first (a hop
  // for every sleep would cost the page a task more each time); a sleep of 0 is the hop alone.
  $kelvadraHop: {channel: null, queue: [], depth: 0},
  emscripten_sleep__deps: ['$safeSetTimeout', '$callUserCallback', '$kelvadraHop'],
  emscripten_sleep: function(ms) {
    Asyncify.handleSleep(function(wakeUp) {
      if (ms >= 4 || (ms > 0 && kelvadraHop.depth < 3)) {
        ++kelvadraHop.depth;
        safeSetTimeout(wakeUp, ms);
        return;
      }
      if (!kelvadraHop.channel) {
        kelvadraHop.channel = new MessageChannel();
        kelvadraHop.channel.port1.onmessage = function() {
          var next = kelvadraHop.queue.shift();
          if (next) next();
        };
      }
      kelvadraHop.depth = 0;
      kelvadraHop.queue.push(function() {
        if (ms > 0) safeSetTimeout(wakeUp, ms);
        else callUserCallback(wakeUp);
      });
      kelvadraHop.channel.port2.postMessage(0);
    });
  },

  // The picture: RGBA bytes at the screen's native size; only the rectangle that changed is
  // put on the canvas, which the page scales onto its 4:3 area.
  kelvadra_web_present: function(pixels, width, height, x, y, w, h) {
    var canvas = Module['canvas'];
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      x = 0; y = 0; w = width; h = height;
    }
    if (!Module.kelvadraContext || Module.kelvadraContext.canvas !== canvas)
      Module.kelvadraContext = canvas.getContext('2d', {alpha: false});
    var bytes = new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4);
    Module.kelvadraContext.putImageData(new ImageData(bytes, width, height), 0, 0, x, y, w, h);
  },

  kelvadra_web_console: function(text) {
    console.log(UTF8ToString(text));
  },

  kelvadra_web_error: function(text) {
    console.error(UTF8ToString(text));
  },

  // The run reached a stage the user sees: the page (and a test driving it) can follow.
  kelvadra_web_stage: function(name) {
    var stage = UTF8ToString(name);
    (Module.kelvadraStages = Module.kelvadraStages || []).push(stage);
    if (Module.kelvadraStage) Module.kelvadraStage(stage);
  },

  kelvadra_web_title: function(title) {
    document.title = UTF8ToString(title);
  },

  // The disk's name as the page gives it, for the start screen (empty when none).
  kelvadra_web_disk_name: function() {
    return allocateUTF8(Module.kelvadraDiskName || '');
  },

  // The screenshot: RGBA bytes made into a PNG by the browser and offered as a download.
  kelvadra_web_screenshot: function(pixels, width, height, name) {
    var file = UTF8ToString(name);
    var canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    var bytes = new Uint8ClampedArray(HEAPU8.subarray(pixels, pixels + width * height * 4));
    canvas.getContext('2d').putImageData(new ImageData(bytes, width, height), 0, 0);
    canvas.toBlob(function(blob) {
      if (!blob) {
        console.error('kelvadra: no screenshot: the browser made no PNG');
        return;
      }
      var link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = file;
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(function() { URL.revokeObjectURL(link.href); }, 10000);
      console.log('kelvadra: screenshot ' + file);
      if (Module.kelvadraScreenshot) Module.kelvadraScreenshot(file, blob);
    }, 'image/png');
  },

  // The run is over; the last screen stays on the canvas.
  kelvadra_web_ended: function(status) {
    Module.kelvadraStatus = status;
    if (Module.kelvadraEnded) Module.kelvadraEnded(status);
  },
});
