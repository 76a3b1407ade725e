// Runs before the program: the switches from the page's address, the disk fetched into the
// in-memory file system as the program's own file, the current directory. Linked with --pre-js.
//
// The address takes the program's switches as its query: ?KB, ?MC (any case, in either order),
// and BLASTER= or ULTRASND= for the sound card (?KB&BLASTER=A220%20I5%20D1%20T1).
(function() {
  var params = new URLSearchParams(typeof location !== 'undefined' ? location.search : '');
  var args = [];
  var env = {};
  params.forEach(function(value, key) {
    var name = key.toUpperCase();
    if ((name === 'KB' || name === 'MC') && value === '') args.push('/' + name);
    else if (name === 'BLASTER' || name === 'ULTRASND') env[name] = value;
  });
  Module['arguments'] = args.slice(0, 2);
  Module.kelvadraEnv = env;
  Module.kelvadraCapture = params.has('capture');
})();

// The program's own file is a load image of 32 bytes (an MZ header, whose page count puts the
// archive right after it) followed by the disk's archive, as the page fetched it.
Module.kelvadraOwnPath = '/disk/' + (Module.kelvadraDiskFile || 'kelvadra.disk').replace(/.*\//, '');
Module['preRun'] = (Module['preRun'] || []).concat([function() {
  Object.assign(ENV, Module.kelvadraEnv);
  FS.mkdirTree('/home/web_user');
  FS.chdir('/home/web_user');
  FS.mkdirTree('/disk');
  var url = Module.kelvadraDiskFile || 'kelvadra.disk';
  addRunDependency('kelvadra disk');
  fetch(url).then(function(response) {
    if (!response.ok) throw new Error(response.status + ' ' + response.statusText);
    return response.arrayBuffer();
  }).then(function(buffer) {
    var image = new Uint8Array(32 + buffer.byteLength);
    image.set([0x4D, 0x5A, 32, 0, 1, 0, 0, 0, 2, 0]);
    image.set(new Uint8Array(buffer), 32);
    FS.writeFile(Module.kelvadraOwnPath, image);
  }).catch(function(error) {
    // The program says it in its own words: it cannot open its own file.
    console.error('kelvadra: cannot fetch ' + url + ': ' + error.message);
  }).finally(function() {
    removeRunDependency('kelvadra disk');
  });
}]);

// Browsers let a page play sound only after a gesture: the first click or key (the start
// screen's) makes the audio context SDL will play through, and any later one wakes it again
// should the browser have suspended it.
(function() {
  if (typeof window === 'undefined') return;
  function wake() {
    var sdl = Module['SDL2'] = Module['SDL2'] || {};
    if (!sdl.audioContext && typeof AudioContext !== 'undefined') sdl.audioContext = new AudioContext();
    if (sdl.audioContext && sdl.audioContext.state === 'suspended') sdl.audioContext.resume();
  }
  ['pointerdown', 'keydown', 'touchend'].forEach(function(type) {
    window.addEventListener(type, wake, true);
  });
})();
