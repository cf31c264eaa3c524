#!/usr/bin/env python3
"""The show's web page in headless Chromium, against the stand-in's frames.

Serves build/web/site from a server of our own on 127.0.0.1, opens a page
in Debian's chromium (driven over the DevTools protocol on a pipe), clicks
its start button, holds the show clock at chosen show times and takes a
screenshot of the canvas at each; show-match-<height> renders the stand-in's
frame of the same time and the two must agree to --min-psnr dB (with
--exact, to the bit). Then Escape must end the show and the page must say
so. Also reports what one frame costs in WebAssembly against the native
build, and the frames the page shows and drops while the show plays.

Each build of the program runs in turn: the SIMD build, which a browser
with WebAssembly SIMD loads, and the portable build (?build=portable).

usage: page_test.py --site DIR --windir DIR --match PROGRAM --height H
                    [--at MS]... [--min-psnr DB] [--exact] [--shots DIR] [--builds LIST]
                    [--fps-seconds S] [--portable-fps-seconds S] [--play-from MS]
                    [--frame-cost MS] [--native-bench PROGRAM]
                    [--no-escape] [--missing]
"""
import argparse
import functools
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import base64
import re


class Browser:
    """Chromium over --remote-debugging-pipe: JSON messages ending in NUL,
    read by the browser on fd 3 and written by it on fd 4."""

    def __init__(self, width, height, profile):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()

        def child_fds():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        chromium = shutil.which('chromium')
        if not chromium:
            raise SystemExit('page_test: chromium is not installed (scripts/setup-debian.sh)')
        args = [chromium, '--headless', '--no-sandbox', '--remote-debugging-pipe',
                '--user-data-dir=' + profile, '--window-size=%d,%d' % (width, height),
                '--force-device-scale-factor=1', '--force-color-profile=srgb',
                '--disable-gpu', '--mute-audio', '--no-first-run', '--disable-extensions',
                'about:blank']
        self.log = open(os.path.join(profile, 'chromium.log'), 'wb')
        self.process = subprocess.Popen(args, pass_fds=(3, 4), preexec_fn=child_fds,
                                        stdout=self.log, stderr=subprocess.STDOUT)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.next_id = 0
        self.buffer = b''
        self.session = None

    def close(self):
        try:
            self.call('Browser.close', session=False)
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)
        self.log.close()

    def _read_message(self, deadline):
        while b'\0' not in self.buffer:
            if time.monotonic() > deadline:
                raise TimeoutError('no answer from chromium')
            chunk = os.read(self.from_browser, 1 << 20)
            if not chunk:
                raise RuntimeError('chromium closed its pipe (see its log)')
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b'\0', 1)
        return json.loads(message)

    def call(self, method, params=None, session=True, timeout=60):
        self.next_id += 1
        message = {'id': self.next_id, 'method': method, 'params': params or {}}
        if session and self.session:
            message['sessionId'] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b'\0')
        deadline = time.monotonic() + timeout
        while True:
            answer = self._read_message(deadline)
            if answer.get('id') == self.next_id:
                if 'error' in answer:
                    raise RuntimeError('%s: %s' % (method, answer['error']))
                return answer.get('result', {})

    def open(self, url, width, height):
        target = self.call('Target.createTarget', {'url': 'about:blank'},
                           session=False)['targetId']
        self.session = self.call('Target.attachToTarget',
                                 {'targetId': target, 'flatten': True}, session=False)['sessionId']
        # The page's viewport is the back buffer's size, so the canvas shows
        # at one to one.
        self.call('Emulation.setDeviceMetricsOverride', {
            'width': width, 'height': height, 'deviceScaleFactor': 1, 'mobile': False})
        self.call('Runtime.enable')
        self.call('Page.navigate', {'url': url})

    def evaluate(self, expression, timeout=60):
        result = self.call('Runtime.evaluate', {'expression': expression, 'awaitPromise': True,
                                                'returnByValue': True, 'userGesture': False},
                           timeout=timeout)
        if 'exceptionDetails' in result:
            raise RuntimeError('page: %s: %s' % (expression, result['exceptionDetails']))
        return result['result'].get('value')

    def wait_for(self, expression, timeout, what):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.evaluate(expression):
                return
            time.sleep(0.05)
        raise TimeoutError('page: %s within %d s (state %s)' % (
            what, timeout, self.evaluate('standinPage.state')))

    def click(self, selector):
        box = self.evaluate('(() => { const r = document.querySelector(%s).getBoundingClientRect();'
                            ' return [r.x + r.width / 2, r.y + r.height / 2]; })()'
                            % json.dumps(selector))
        for kind in ('mousePressed', 'mouseReleased'):
            self.call('Input.dispatchMouseEvent', {'type': kind, 'x': box[0], 'y': box[1],
                                                   'button': 'left', 'clickCount': 1})

    def key(self, key, code, virtual_key):
        for kind in ('rawKeyDown', 'keyUp'):
            self.call('Input.dispatchKeyEvent', {'type': kind, 'key': key, 'code': code,
                                                 'windowsVirtualKeyCode': virtual_key})

    def screenshot(self, path, width, height):
        data = self.call('Page.captureScreenshot', {
            'format': 'png', 'fromSurface': True,
            'clip': {'x': 0, 'y': 0, 'width': width, 'height': height, 'scale': 1}})['data']
        with open(path, 'wb') as f:
            f.write(base64.b64decode(data))


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{'.wasm': 'application/wasm', '.js': 'text/javascript'})

    def log_message(self, *args):
        pass


def serve(site):
    handler = functools.partial(QuietHandler, directory=site)
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


# The native benchmark's frames by show time (bench/show/show_bench.cpp).
BENCH_FRAMES = {6000: 'intro_still', 20000: 'verse_full_picture', 14500: 'verse_in_fade',
                90000: 'finale_words'}


def native_frame_cost(bench, windir, t):
    """Milliseconds per frame at show time t in the native build, or None."""
    if not bench:
        return None
    if t not in BENCH_FRAMES:
        raise SystemExit('page_test: no native benchmark frame at %d ms (%s)'
                         % (t, sorted(BENCH_FRAMES)))
    env = dict(os.environ, WINDIR=windir or '', STANDIN_HEADLESS='1', SDL_AUDIODRIVER='dummy')
    result = subprocess.run([bench, '--benchmark_filter=BM_ShowFrame/%s$' % BENCH_FRAMES[t],
                             '--benchmark_format=json', '--benchmark_min_time=1'],
                            capture_output=True, text=True, env=env)
    if result.returncode != 0:
        raise SystemExit('page_test: %s failed: %s' % (bench, result.stderr.strip()))
    runs = json.loads(result.stdout)['benchmarks']
    return runs[0]['ms_per_frame']


def missing_resources(browser, server, height, width):
    """The show started on a folder without pictures and tones: its box is
    shown in the page, and OK ends the show with -1."""
    failures = []
    url = 'http://127.0.0.1:%d/%d/index.html?windir=/fonts' % (server.server_address[1], height)
    browser.call('Page.navigate', {'url': url})
    browser.wait_for('window.standinPage && standinPage.state === "ready"', 120,
                     'the program to load again')
    browser.click('#start-button')
    browser.wait_for('!document.getElementById("box").hidden', 30, 'the message box')
    text = browser.evaluate('document.querySelector("#box .text").innerText')
    print('%d lines, empty Windows folder: the page shows "%s"' % (height, text))
    if not text.startswith('Missing resources'):
        failures.append('empty Windows folder: the box says %r' % text)
    browser.click('#box button')
    browser.wait_for('standinPage.state === "ended"', 10, 'OK to end the show')
    code = browser.evaluate('standinPage.exitCode')
    if code != -1:
        failures.append('empty Windows folder: exit code %s after OK, not -1' % code)
    return failures


def validates(tool, wasm, simd):
    """Whether binaryen's wasm-opt validates the module with every
    WebAssembly feature, SIMD or not; and what it said."""
    result = subprocess.run([tool, '--all-features'] + ([] if simd else ['--disable-simd']) +
                            [wasm, '-o', os.devnull], capture_output=True, text=True)
    return result.returncode == 0, (result.stderr.strip().split('\n') or [''])[0]


def simd_split(site, height, scratch):
    """Failures unless the page's SIMD probe is a module that validates with
    SIMD and not without, and the portable build's module validates
    without SIMD, as a browser without it needs (wasm-opt comes with
    emscripten)."""
    tool = shutil.which('wasm-opt')
    if not tool:
        return ['wasm-opt (binaryen) is not installed: cannot check the builds\' modules']
    failures = []
    with open(os.path.join(site, str(height), 'page.js')) as f:
        probe = re.search(r'kSimdProbe = new Uint8Array\(\[([0-9,\s]+)\]\)', f.read())
    if not probe:
        return ['page.js: no SIMD probe (kSimdProbe) found']
    probe_path = os.path.join(scratch, 'probe.wasm')
    with open(probe_path, 'wb') as f:
        f.write(bytes(int(b) for b in probe.group(1).split(',')))
    if not validates(tool, probe_path, True)[0] or validates(tool, probe_path, False)[0]:
        failures.append('the page\'s SIMD probe does not tell a browser with SIMD from one without')
    wasm = os.path.join(site, str(height), 'portable', 'show.wasm')
    ok, said = validates(tool, wasm, False)
    if not ok:
        failures.append('%s does not validate without SIMD: %s' % (wasm, said))
    if not failures:
        print('%d lines: the SIMD probe needs SIMD, the portable module does not' % height)
    return failures


def run_build(browser, url, build, args, width, shots):
    """One build of the program in the page: the screenshots against the
    stand-in's frames, the frame costs, the frame rate, sound and Escape.
    Returns (failures, figures)."""
    failures, figures = [], {}
    browser.call('Page.navigate', {'url': url + ('?build=portable' if build == 'portable' else '')})
    browser.wait_for('window.standinPage && standinPage.state === "ready"', 120,
                     'the program to load')
    loaded = browser.evaluate('standinPage.build')
    if loaded != build:
        failures.append('the page loaded the %s build, not the %s one' % (loaded, build))
    # The clock is held from the first frame of the show on, if asked.
    if args.at:
        browser.evaluate('standinPage.holdAt(%d)' % args.at[0])
    browser.click('#start-button')
    browser.wait_for('standinPage.state === "running"', 10, 'the click to start the show')
    browser.wait_for('standinPage.presents > 0', 60, 'a first frame')
    label = '%d lines, %s build' % (args.height, build)
    for t in args.at:
        browser.evaluate('standinPage.holdAt(%d)' % t)
        browser.wait_for('standinPage.showTime() === %d' % t, 120, 'show time %d' % t)
        # Two more frames, so the canvas shows the held one.
        browser.evaluate('new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))')
        shot = os.path.join(shots, 'web-%d-%s-%d.png' % (args.height, build, t))
        browser.screenshot(shot, width, args.height)
        result = subprocess.run([args.match, '--windir', args.windir, '--step', '1',
                                 '--min-psnr', str(args.min_psnr), shot, str(t), str(t)],
                                capture_output=True, text=True)
        said = (result.stdout + result.stderr).strip()
        print('%s, show time %d ms: %s' % (label, t, said))
        if result.returncode != 0:
            failures.append('%s build, show time %d: below %.1f dB or no match'
                            % (build, t, args.min_psnr))
        elif args.exact and not re.search(r'best show time %d ms, PSNR inf dB, max diff 0 ' % t, said):
            failures.append('%s build, show time %d: not the stand-in\'s frame to the bit'
                            % (build, t))
    for t in args.frame_cost:
        # Timed where the running show has brought its state, held at t.
        browser.evaluate('standinPage.holdAt(%d)' % t)
        browser.wait_for('standinPage.showTime() === %d' % t, 120, 'show time %d' % t)
        figures['cost', t] = browser.evaluate('standinPage.frameCost(%d, 30)' % t, timeout=120)
    seconds = args.fps_seconds if build == 'simd' else args.portable_fps_seconds
    if seconds > 0:
        # The show plays on from --play-from, frames counted over `seconds`.
        browser.evaluate('standinPage.playFrom(%d)' % args.play_from)
        browser.wait_for('standinPage.showTime() >= %d' % args.play_from, 120,
                         'show time %d' % args.play_from)
        browser.evaluate('standinPage.countFrames(); standinPage.presentTime = 0')
        time.sleep(seconds)
        counts = browser.evaluate('[standinPage.frameCounts(), standinPage.presentTime,'
                                  ' standinPage.showTime()]')
        frames, present_ms, shown = counts
        figures['fps'] = frames['presents'] * 1000.0 / frames['ms']
        figures['dropped'] = frames['dropped']
        figures['present'] = present_ms / max(1, frames['presents'])
        print('%s: %.1f frames a second in headless Chromium over %.1f s (show time %d to %d ms),'
              ' %d of the display\'s frames (%.0f Hz) dropped; %.2f ms a frame in present'
              % (label, figures['fps'], frames['ms'] / 1000.0, args.play_from, shown,
                 frames['dropped'], frames['refresh'], figures['present']))
    if args.at or seconds > 0:
        browser.evaluate('standinPage.release()')
    # By now the show's first cues have played: the program's sound
    # engine must have been pulled by Web Audio and handed it sound.
    rate, peak = browser.evaluate('[standinPage.audioRate, standinPage.audioPeak]')
    print('%s: sound at %d Hz, loudest sample %.3f' % (label, rate, peak))
    if rate <= 0 or not peak > 0.01:
        failures.append('%s build: no sound reached Web Audio (rate %s, peak %s)' % (build, rate, peak))
    if not args.no_escape:
        if browser.evaluate('standinPage.state') != 'running':
            failures.append('%s build: the show was not running when Escape was to be pressed'
                            % build)
        else:
            browser.key('Escape', 'Escape', 27)
            browser.wait_for('standinPage.state === "ended"', 10, 'Escape to end the show')
            code = browser.evaluate('standinPage.exitCode')
            said = browser.evaluate('!document.getElementById("ended").hidden && '
                                    'document.getElementById("ended").innerText')
            print('%s: Escape ended the show (exit code %s); the page says "%s"'
                  % (label, code, (said or '').split('\n')[0]))
            if code != 0 or not said or 'ended' not in said:
                failures.append('%s build: after Escape: exit code %s, page says %r'
                                % (build, code, said))
    boxes = browser.evaluate('standinPage.messageBoxes')
    if boxes:
        failures.append('%s build: message boxes: %s' % (build, boxes))
    return failures, figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--site', required=True, help='build/web/site')
    parser.add_argument('--height', type=int, required=True, choices=(720, 1080))
    parser.add_argument('--windir', help='the sample Windows folder the page carries')
    parser.add_argument('--match', help='show-match-<height>, to compare screenshots')
    parser.add_argument('--at', type=int, action='append', default=[], help='show time (ms)')
    parser.add_argument('--min-psnr', type=float, default=50.0)
    parser.add_argument('--exact', action='store_true',
                        help='each screenshot must be the stand-in\'s frame of its time to the bit')
    parser.add_argument('--shots', help='keep the screenshots here')
    parser.add_argument('--builds', default='simd,portable',
                        help='the builds to run, in order: simd (what a browser with '
                             'WebAssembly SIMD loads), portable (?build=portable)')
    parser.add_argument('--fps-seconds', type=float, default=0,
                        help='SIMD build: count frames and dropped frames over this long')
    parser.add_argument('--portable-fps-seconds', type=float, default=0,
                        help='the same for the portable build')
    parser.add_argument('--play-from', type=int, default=20000,
                        help='show time (ms) the show plays on from while frames are counted')
    parser.add_argument('--frame-cost', type=int, action='append', default=[],
                        help='time one frame at this show time in WebAssembly')
    parser.add_argument('--native-bench',
                        help='show_bench_show-<height>, for the native cost of the same frames')
    parser.add_argument('--no-escape', action='store_true')
    parser.add_argument('--missing', action='store_true',
                        help='also start the show with an empty Windows folder: the page '
                             'must show its missing-resources box and end with -1 after OK')
    args = parser.parse_args()
    width = {720: 1280, 1080: 1920}[args.height]
    builds = args.builds.split(',')
    if not builds or any(b not in ('simd', 'portable') for b in builds):
        parser.error('--builds: simd and/or portable, comma-separated')
    if args.at and not (args.match and args.windir):
        parser.error('--at needs --match and --windir')
    if sorted(args.at) != args.at:
        parser.error('give --at times in increasing order')

    failures = []
    figures = {}
    server = serve(os.path.abspath(args.site))
    scratch = tempfile.mkdtemp(prefix='page-test-')
    shots = args.shots or scratch
    os.makedirs(shots, exist_ok=True)
    browser = Browser(width, args.height, scratch)
    try:
        url = 'http://127.0.0.1:%d/%d/index.html' % (server.server_address[1], args.height)
        browser.open('about:blank', width, args.height)
        for build in builds:
            if build == 'portable':
                failures += simd_split(os.path.abspath(args.site), args.height, scratch)
            build_failures, figures[build] = run_build(browser, url, build, args, width, shots)
            failures += build_failures
        if args.missing:
            failures += missing_resources(browser, server, args.height, width)
    finally:
        browser.close()
        server.shutdown()
        shutil.rmtree(scratch, ignore_errors=True)
    report(args, builds, figures)
    for failure in failures:
        print('FAILED: %d lines: %s' % (args.height, failure))
    return 1 if failures else 0


def report(args, builds, figures):
    """The run's figures side by side: one frame's cost in each build and
    native, and the frame rate."""
    for t in args.frame_cost:
        native = native_frame_cost(args.native_bench, args.windir, t)
        costs = ['%.2f ms WebAssembly %s' % (figures[b]['cost', t], b) for b in builds
                 if ('cost', t) in figures[b]]
        if native is not None:
            costs = ['%s (%.2f times native)' % (c, figures[b]['cost', t] / native)
                     for c, b in zip(costs, builds)] + ['%.2f ms native' % native]
        print('%d lines, one frame at %d ms: %s' % (args.height, t, ', '.join(costs)))
    for b in builds:
        if 'fps' in figures[b]:
            print('%d lines, %s build: %.1f frames a second, %d dropped frames'
                  % (args.height, b, figures[b]['fps'], figures[b]['dropped']))


if __name__ == '__main__':
    sys.exit(main())
