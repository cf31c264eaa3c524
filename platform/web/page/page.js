// The page side of the show's web build: the canvas the window draws into,
// the keyboard, message boxes, Web Audio, the start screen (the user's
// click lets sound start) and the end.
//
// The contract with the program is platform/web/page_interface.h; this list
// mirrors it (a native test holds the two to each other).
// The program calls the page, as Module.standinPage.<method>:
//   standin_web_create_window   createWindow(title, width, height): the canvas' id
//   standin_web_destroy_window  destroyWindow(id)
//   standin_web_show_window     showWindow(id, visible)
//   standin_web_present         present(id, rgba, width, height)
//   standin_web_wait_frame      nextFrame(wakeUp): wakeUp() at the next animation frame (waits)
//   standin_web_next_key        nextKey(): (virtual key << 8) | flags, 0 when none
//   standin_web_key_window      keyWindow(): the window of the last key
//   standin_web_next_close      nextClose(): a window to close, 0 when none
//   standin_web_message_box     messageBox(caption, text, done): done() at OK (waits)
//   standin_web_show_cursor     showCursor(show)
//   standin_web_exit            exit(code)
//   standin_web_audio_open      openAudio(): the audio context's rate, 0 without one
// The page calls the program, as Module._<name>:
//   standin_web_audio_pull(frames): interleaved float stereo, in Module.HEAPF32
//   standin_web_hold_tick(tick), show_web_start_tick(), show_web_time(),
//   show_web_frame_cost(t, count): the test hooks below
// and emscripten's runtime: Module.callMain, Module.FS, Module.ccall('setenv').
//
// Test hooks, for a browser driven by a test: standinPage.state,
// .build (simd or portable: the program loaded; ?build=portable forces the
// portable one), .exitCode, .presents, .presentTime (milliseconds spent
// presenting), .messageBoxes, .audioRate and .audioPeak (the rate the
// program's sound runs at, 0 without sound, and the loudest sample it has
// handed to Web Audio), .holdAt(t) (hold the show clock at show time t,
// jumping there), .playFrom(t) (jump to show time t and play on at the
// page's pace), .release() (the clock runs on from the page's clock, so the
// show jumps back to real time), .showTime(), .frameCost(t, n) (the fastest
// of n frames at t, in ms), .countFrames() and .frameCounts() (frames
// presented and dropped since).
'use strict';

(function () {
  const canvas = document.getElementById('screen');
  const startLayer = document.getElementById('start');
  const startButton = document.getElementById('start-button');
  const folderInput = document.getElementById('windows-folder');
  const folderStatus = document.getElementById('folder-status');
  const boxLayer = document.getElementById('box');
  const endedLayer = document.getElementById('ended');

  // The window's canvas has id 1; the show has one window.
  const kWindow = 1;
  const keys = [];
  const closes = [];
  let lastKeyWindow = 0;
  let audio = null;
  let ownFiles = null;  // [relative path, File] of the visitor's Windows folder
  let holdTarget = null;
  let holdSince = null;  // when playFrom's clock started (-1: at the show's start), or null: held
  const query = new URLSearchParams(location.search);

  // The program: the SIMD build where the browser validates a module with a
  // SIMD instruction (i8x16.splat, i8x16.popcnt), the portable build in
  // portable/ otherwise. ?build=portable asks for the portable one anywhere.
  const kSimdProbe = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0,
                                     10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11]);
  const build = query.get('build') !== 'portable' && typeof WebAssembly === 'object' &&
                WebAssembly.validate(kSimdProbe) ? 'simd' : 'portable';
  const programDir = build === 'simd' ? '' : 'portable/';

  // The way to the screen: the frame put into a 2D canvas. In headless
  // Chromium (software compositing) this kept up best: uploading it as a
  // WebGL texture and drawing it, or handing an ImageBitmap to a bitmap
  // renderer, showed fewer frames at both heights.
  let context = null;
  function presentFrame(pixels, width, height) {
    if (!context) context = canvas.getContext('2d', { alpha: false });
    context.putImageData(new ImageData(pixels, width, height), 0, 0);
  }

  // Frames presented, and the display's frames that showed no new one,
  // from the animation frames' times (see countFrames). The display's
  // frame interval is the median gap between animation frames while the
  // page is idle, as it loads.
  let frameCount = null;
  let displayInterval = 0;
  (function measureDisplay() {
    const times = [];
    const step = function (time) {
      times.push(time);
      if (times.length < 31) return requestAnimationFrame(step);
      const gaps = times.slice(1).map(function (t, i) { return t - times[i]; });
      gaps.sort(function (a, b) { return a - b; });
      displayInterval = gaps[gaps.length >> 1];
    };
    requestAnimationFrame(step);
  })();
  function countFrame(time) {
    const c = frameCount;
    if (!c) return;
    if (c.last !== null) c.gaps.push(time - c.last);
    c.last = time;
  }

  const page = {
    state: 'loading',  // loading, ready, running, ended
    build: build,  // the program loaded: simd or portable
    presentTime: 0,  // milliseconds spent in present, all frames
    exitCode: null,
    presents: 0,
    audioRate: 0,
    audioPeak: 0,
    messageBoxes: [],

    createWindow(title, width, height) {
      canvas.width = width;
      canvas.height = height;
      document.title = title;
      return kWindow;
    },
    destroyWindow() { canvas.style.visibility = 'hidden'; },
    showWindow(id, visible) { canvas.style.visibility = visible ? 'visible' : 'hidden'; },
    present(id, rgba, width, height) {
      const begin = performance.now();
      presentFrame(new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length), width, height);
      page.presentTime += performance.now() - begin;
      page.presents++;
    },
    nextFrame(wakeUp) {
      requestAnimationFrame(function (time) {
        countFrame(time);
        applyHold();
        wakeUp();
      });
    },
    nextKey() {
      const key = keys.shift();
      if (!key) return 0;
      lastKeyWindow = kWindow;
      return key;
    },
    keyWindow() { return lastKeyWindow; },
    nextClose() { return closes.shift() || 0; },
    messageBox(caption, text, done) {
      page.messageBoxes.push({ caption: caption, text: text });
      boxLayer.querySelector('.caption').textContent = caption;
      boxLayer.querySelector('.text').textContent = text;
      boxLayer.hidden = false;
      const ok = boxLayer.querySelector('button');
      ok.focus();
      ok.onclick = function () {
        boxLayer.hidden = true;
        ok.onclick = null;
        done();
      };
    },
    showCursor(show) { canvas.style.cursor = show ? 'auto' : 'none'; },
    // The program's sound output asks for the audio context's rate (0: no
    // sound) and is then pulled for interleaved float stereo.
    openAudio() {
      if (!audio) return 0;
      const frames = 2048;
      const node = audio.createScriptProcessor(frames, 0, 2);
      node.onaudioprocess = function (event) {
        const out = event.outputBuffer;
        const count = out.length;
        const left = out.getChannelData(0);
        const right = out.getChannelData(1);
        const at = Module._standin_web_audio_pull(count);
        if (!at) {
          left.fill(0);
          right.fill(0);
          return;
        }
        // Read after the pull: the heap's view changes when memory grows.
        const samples = Module.HEAPF32.subarray(at >> 2, (at >> 2) + count * 2);
        let peak = page.audioPeak;
        for (let i = 0; i < count; ++i) {
          left[i] = samples[2 * i];
          right[i] = samples[2 * i + 1];
          peak = Math.max(peak, Math.abs(left[i]), Math.abs(right[i]));
        }
        page.audioPeak = peak;
      };
      node.connect(audio.destination);
      page.audioRate = audio.sampleRate | 0;
      return page.audioRate;
    },
    exit(code) {
      page.state = 'ended';
      page.exitCode = code;
      if (audio) audio.close();
      audio = null;
      document.getElementById('ended-detail').textContent =
          code === 0 ? '' : 'It stopped with exit code ' + code + '.';
      endedLayer.hidden = false;
    },

    // Test hooks.
    holdAt(t) { holdTarget = t; holdSince = null; applyHold(); },
    // The show plays on from show time t at the page's pace (the clock is
    // set at every frame).
    playFrom(t) { holdTarget = t; holdSince = -1; applyHold(); },
    release() { holdTarget = null; Module._standin_web_hold_tick(-1); },
    showTime() { return Module._show_web_time(); },
    frameCost(t, count) { return Module._show_web_frame_cost(t, count); },
    start() { start(); },
    // Counts frames from now on; frameCounts() says how many were presented
    // and how many of the display's frames passed without a new one.
    countFrames() { frameCount = { last: null, gaps: [] }; },
    frameCounts() {
      const c = frameCount;
      const interval = displayInterval || 1000 / 60;
      let vsyncs = 0, ms = 0;
      for (const gap of c.gaps) {
        vsyncs += Math.max(1, Math.round(gap / interval));
        ms += gap;
      }
      return { presents: c.gaps.length, dropped: vsyncs - c.gaps.length, ms: ms,
               refresh: 1000 / interval };
    },
  };

  // Holds the clock at the show time asked for, once the show clock runs.
  function applyHold() {
    if (holdTarget === null || page.state !== 'running') return;
    const startTick = Module._show_web_start_tick();
    if (startTick <= 0) return;
    if (holdSince === -1) holdSince = performance.now();
    const played = holdSince === null ? 0 : Math.floor(performance.now() - holdSince);
    Module._standin_web_hold_tick(startTick + holdTarget + played);
  }

  // Windows' virtual-key codes for the keys the show and Windows react to.
  function virtualKey(event) {
    const code = event.code || '';
    let m = /^Key([A-Z])$/.exec(code);
    if (m) return m[1].charCodeAt(0);
    m = /^Digit([0-9])$/.exec(code);
    if (m) return m[1].charCodeAt(0);
    m = /^F([0-9]{1,2})$/.exec(code);
    if (m && +m[1] >= 1 && +m[1] <= 12) return 0x6F + +m[1];
    const named = {
      Escape: 0x1B, Enter: 0x0D, NumpadEnter: 0x0D, Space: 0x20, Tab: 0x09, Backspace: 0x08,
      ArrowLeft: 0x25, ArrowUp: 0x26, ArrowRight: 0x27, ArrowDown: 0x28,
      ShiftLeft: 0x10, ShiftRight: 0x10, ControlLeft: 0x11, ControlRight: 0x11,
      AltLeft: 0x12, AltRight: 0x12,
    };
    if (named[code]) return named[code];
    return event.key === 'Escape' ? 0x1B : 0;
  }

  function onKey(event) {
    if (page.state !== 'running' || !boxLayer.hidden) return;
    const vk = virtualKey(event);
    if (!vk) return;
    event.preventDefault();
    const down = event.type === 'keydown';
    keys.push((vk << 8) | (down ? 1 : 0) | (event.altKey ? 2 : 0) | (event.repeat ? 4 : 0));
  }
  document.addEventListener('keydown', onKey);
  document.addEventListener('keyup', onKey);

  // The visitor's own Windows folder: its pictures and tones only.
  const kWanted = /^(web\/screen\/[^/]+\.(jpe?g|png)|media\/[^/]+\.wav)$/i;
  folderInput.addEventListener('change', function () {
    const files = [];
    for (const file of folderInput.files) {
      const parts = (file.webkitRelativePath || file.name).split('/');
      const relative = parts.slice(1).join('/');
      if (kWanted.test(relative) && file.size <= 64 * 1024 * 1024) files.push([relative, file]);
    }
    ownFiles = files.length ? files : null;
    folderStatus.textContent = files.length
        ? files.length + ' pictures and tones found; the show will use them.'
        : 'No pictures (Web\\Screen) or tones (Media) in that folder: the samples will play.';
  });

  async function start() {
    if (page.state !== 'ready') return;
    page.state = 'starting';
    startButton.disabled = true;
    // Created in the click, the only moment a browser lets sound start.
    const AudioContextClass = window.AudioContext || window.webkitAudioContext;
    if (AudioContextClass) {
      try {
        // At the output's own rate: the program's engine runs at it, so
        // sounds are resampled once, by the program.
        audio = new AudioContextClass();
        audio.resume();
      } catch (error) {
        console.warn('No Web Audio: the show plays without sound.', error);
        audio = null;
      }
    }
    // ?windir=PATH names another folder of the page's file system (a test
    // uses an empty one to see the show's missing-resources box).
    let windir = new URLSearchParams(location.search).get('windir') || '/sample/Windows';
    if (ownFiles) {
      windir = '/user/Windows';
      for (const [relative, file] of ownFiles) {
        const path = windir + '/' + relative;
        Module.FS.mkdirTree(path.substring(0, path.lastIndexOf('/')));
        Module.FS.writeFile(path, new Uint8Array(await file.arrayBuffer()));
      }
    }
    Module.ccall('setenv', 'number', ['string', 'string', 'number'], ['WINDIR', windir, 1]);
    startLayer.hidden = true;
    page.state = 'running';
    Module.callMain([]);
  }
  startButton.addEventListener('click', start);

  window.standinPage = page;
  window.Module = {
    standinPage: page,
    canvas: canvas,
    locateFile: function (path) { return programDir + path; },
    print: function (text) { console.log(text); },
    printErr: function (text) { console.warn(text); },
    onRuntimeInitialized: function () {
      page.state = 'ready';
      startButton.disabled = false;
      startButton.textContent = 'Start the show';
      startButton.focus();
    },
    onAbort: function (what) {
      page.state = 'ended';
      page.exitCode = 'abort';
      document.getElementById('ended-detail').textContent = 'The program failed: ' + what;
      endedLayer.hidden = false;
    },
  };
  const program = document.createElement('script');
  program.src = programDir + 'show.js';
  program.onerror = function () { Module.onAbort('could not load ' + program.src); };
  document.body.appendChild(program);
})();
