#!/usr/bin/env python3
"""Every command shown in README.md and docs/*.md is one the test command
runs or one this test checks.

The commands are the lines of the indented code blocks (a trailing "\\"
joins the next line; lines that start with "-" are option lists, not
commands). Each must match one row of COMMANDS below, whose check runs:

  run       the command itself, as written, in a scratch folder, with DIR
            standing for a sample Windows folder made there; then the files
            it must have written are looked for
  script    the named script of the test command runs it: the text must be
            in that script (a command changed there must change here)
  synopsis  a usage line: each --option in it must be in what the program
            answers to --help, so the page cannot document an option the
            program lost
  refuses   a command too costly or too machine-changing for a test (it
            installs packages, builds everything, opens a window): run with
            a bad argument it must stop with exit code 2 and a message
            before doing anything, which shows only that it exists and
            checks its arguments

A command no row matches fails the test: a new command in the docs needs
its check here.
  doc_commands.py --source DIR --bin DIR
"""
import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile

# (pattern of the whole command, kind, argument)
COMMANDS = [
    (r"scripts/test\.sh", "self", None),
    (r"scripts/play\.sh", "refuses", ["scripts/play.sh", "no-such-program"]),
    (r"scripts/release\.sh", "refuses", ["scripts/release.sh", "--no-such-option"]),
    (r"cmake --preset linux && cmake --build build/linux", "script",
     ("scripts/test.sh", ['for preset in windows-i686 windows-x64 linux windows-pe',
                          'cmake --preset "$preset"', 'cmake --build "build/$preset"'])),
    (r"ctest --preset linux", "script", ("scripts/test.sh", ["ctest --preset linux"])),
    (r"scripts/web\.sh", "script", ("scripts/test.sh", ["bash scripts/web.sh"])),
    # The page test serves the same folder with the same module's handler.
    (r"python3 -m http\.server --bind 127\.0\.0\.1 --directory build/web/site 8000", "script",
     ("scripts/test.sh", ["python3 tests/web/page_test.py --site build/web/site"],
      "tests/web/page_test.py", ["http.server.SimpleHTTPRequestHandler"])),
    (r"scripts/wine/chroot\.sh", "script", ("scripts/wine/run.sh", ['"$here/chroot.sh"'])),
    (r"scripts/install-check\.sh", "script", ("scripts/test.sh", ["bash scripts/install-check.sh"])),
    (r"scripts/wine/run\.sh \[.*", "synopsis", "scripts/wine/run.sh"),
    (r"scripts/wine/shader-check\.sh( \[DIR\])?", "script",
     ("scripts/wine-check.sh", ["bash scripts/wine/shader-check.sh"])),
    (r"build/linux/bin/show-match-720 \[.*", "synopsis", "show-match-720"),
    (r"build/linux/bin/show-capture-720 --windir DIR --out frames --at 6000 --at 20000", "run",
     ["frames/frame-6000.png", "frames/frame-20000.png"]),
    (r"build/linux/bin/show-capture-720 --windir DIR --out frames --loading", "run",
     ["frames/loading-%d.png" % p for p in range(0, 101, 10)]),
    # The whole film takes minutes: it is run over the show's first 100 ms
    # only (--to added), which parses every option shown and writes the
    # same kind of file.
    (r"build/linux/bin/show-capture-1080 --windir DIR --video show-1080\.mp4", "run-to",
     ["show-1080.mp4"]),
]

# The test command's parts that the "script" rows look into must be the
# ones it runs.
TEST_COMMAND_PARTS = {"scripts/test.sh", "tests/web/page_test.py", "scripts/wine/run.sh",
                      "scripts/wine-check.sh"}


def doc_commands(source):
    """(file, line number, command) for each command in the docs."""
    files = [os.path.join(source, "README.md")] + sorted(glob.glob(os.path.join(source, "docs", "*.md")))
    found = []
    for path in files:
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        previous_blank = True
        options_block = False
        i = 0
        while i < len(lines):
            line = lines[i]
            indented = line.startswith("    ") and line.strip()
            if indented and previous_blank:
                # An indented code block starts after a blank line; a block
                # that starts with an option ("--fps N  ...") lists options.
                options_block = line.lstrip().startswith("-")
            if indented and not options_block and (previous_blank or lines[i - 1].startswith("    ")):
                number = i + 1
                command = line.strip()
                while command.endswith("\\") and i + 1 < len(lines):
                    i += 1
                    command = command[:-1].rstrip() + " " + lines[i].strip()
                # A synopsis that wraps onto an aligned second line.
                while i + 1 < len(lines) and lines[i + 1].startswith("        ") and \
                        lines[i + 1].strip().startswith("["):
                    i += 1
                    command += " " + lines[i].strip()
                command = re.sub(r"\s+#.*$", "", command)
                found.append((os.path.relpath(path, source), number, command))
            if not indented and line.strip():
                options_block = False
            previous_blank = not line.strip()
            i += 1
    return found


def run(cmd, cwd, env=None, timeout=600):
    return subprocess.run(cmd, cwd=cwd, env=env, shell=isinstance(cmd, str), timeout=timeout,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def check(kind, argument, command, source, bin_dir, scratch):
    """None when the command holds, else what is wrong."""
    if kind == "self":
        return None
    if kind == "refuses":
        result = run(argument, source)
        if result.returncode != 2 or not result.stdout.strip():
            return "'%s' gave exit code %d and no message:\n%s" % (
                " ".join(argument), result.returncode, result.stdout)
        return None
    if kind == "script":
        for script, texts in zip(argument[0::2], argument[1::2]):
            if script not in TEST_COMMAND_PARTS:
                return "%s is not a part of the test command" % script
            with open(os.path.join(source, script), encoding="utf-8") as f:
                body = f.read()
            missing = [t for t in texts if t not in body]
            if missing:
                return "%s no longer holds %s" % (script, missing)
        return None
    if kind == "synopsis":
        program = argument
        path = os.path.join(source, program) if "/" in program else os.path.join(bin_dir, program)
        result = run([path, "--help"], scratch)
        missing = [o for o in re.findall(r"--[a-z][a-z-]*", command) if o not in result.stdout]
        return "%s --help does not mention %s" % (program, missing) if missing else None
    if kind in ("run", "run-to"):
        work = tempfile.mkdtemp(dir=scratch)
        # One sample folder serves every run.
        windir = os.path.join(scratch, "Windows")
        if not os.path.isdir(windir):
            made = run([os.path.join(bin_dir, "sample-windows"), windir], scratch)
            if made.returncode != 0:
                return "sample-windows failed:\n" + made.stdout
        words = command.split()
        words[0] = os.path.join(bin_dir, os.path.basename(words[0]))
        words = [windir if w == "DIR" else w for w in words]
        if kind == "run-to":
            words += ["--to", "100", "--quiet"]
        env = dict(os.environ, STANDIN_HEADLESS="1", SDL_AUDIODRIVER="dummy")
        result = run(words, work, env=env)
        if result.returncode != 0:
            return "exit code %d:\n%s" % (result.returncode, result.stdout)
        missing = [f for f in argument if not os.path.isfile(os.path.join(work, f))]
        return "did not write %s" % missing if missing else None
    return "unknown kind " + kind


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--source", required=True)
    parser.add_argument("--bin", required=True)
    args = parser.parse_args()
    source = os.path.abspath(args.source)
    bin_dir = os.path.abspath(args.bin)
    for tool in ("sample-windows", "show-capture-720", "show-capture-1080", "show-match-720"):
        if not os.access(os.path.join(bin_dir, tool), os.X_OK):
            print("%s is not in %s: build the linux preset first" % (tool, bin_dir))
            return 1
    failures = 0
    commands = doc_commands(source)
    if not any(c == "scripts/test.sh" for _, _, c in commands):
        print("no commands found in README.md (is the extraction broken?)")
        return 1
    with tempfile.TemporaryDirectory() as scratch:
        for path, number, command in commands:
            rows = [r for r in COMMANDS if re.fullmatch(r[0], command)]
            if not rows:
                print("%s:%d: no check for this command: %s" % (path, number, command))
                failures += 1
                continue
            _, kind, argument = rows[0]
            problem = check(kind, argument, command, source, bin_dir, scratch)
            if problem:
                print("%s:%d: %s\n  %s" % (path, number, command, problem))
                failures += 1
            else:
                print("%s:%d: ok (%s): %s" % (path, number, kind, command))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
