#!/bin/bash
# The package's install check, inside a throw-away copy of the Debian 12
# system (scripts/install-check.sh runs it there, with the package and this
# script in /mnt, where the results go too). As its user would: apt installs
# the package with what it depends on, a user who is not root reads its man
# pages, makes a sample Windows folder and a frame with the installed tools
# and plays the show headless; then apt purges it, and every file it added
# outside the user's home must be gone.
#   in-chroot.sh PACKAGE.deb
set -uo pipefail
deb="/mnt/$1"
out=/mnt
user=viewer
home="/home/$user"
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin
failures=0
fail() {
  echo "install-check: FAILED: $*"
  failures=$((failures + 1))
}
# as_user CMD...: CMD as the user, with a login's environment and no more.
as_user() {
  runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" SHELL=/bin/bash \
    PATH=/usr/local/bin:/usr/bin:/bin LC_ALL=C.UTF-8 "$@"
}
# Every file, link and folder of the system, one path a line: /proc, /dev,
# /mnt and apt's download folder are other file systems and are left out.
list_files() {
  find / -xdev -path /mnt -prune -o -print | LC_ALL=C sort
}

useradd --create-home --shell /bin/bash "$user"
list_files >"$out/files-before"

echo "-- apt-get install ./$1"
if ! apt-get update -qq >"$out/apt-update.log" 2>&1; then
  cat "$out/apt-update.log"
  echo "install-check: FAILED: apt-get update (network, or Debian's mirror?)"
  exit 1
fi
if ! apt-get install -y "$deb" >"$out/apt-install.log" 2>&1; then
  tail -n 30 "$out/apt-install.log"
  echo "install-check: FAILED: apt-get install $deb"
  exit 1
fi
new="$(sed -n '/^The following NEW packages will be installed:/,/^[^ ]/{/^ /p}' "$out/apt-install.log" | wc -w)"
grep -E '^[0-9]+ upgraded, [0-9]+ newly installed' "$out/apt-install.log" | sed 's/^/   /'
grep -E '^(Need to get|After this operation)' "$out/apt-install.log" | sed 's/^/   /'
echo "   $new packages new, ours and the ones it depends on: $(sed -n '/^The following NEW packages will be installed:/,/^[^ ]/{/^ /p}' "$out/apt-install.log" | tr -s ' \n' ' ' | cut -c 1-300)..."
dpkg-query -W -f='   installed: ${Package} ${Version} (${Status})\n' vornel
dpkg-query -W -f='${Depends}\n' vornel | sed 's/^/   depends on: /'

echo "-- man (man-db, the user's, from Debian)"
for page in vornel-show vornel-capture vornel-show-720-windowed vornel-capture-1080 vornel-sample-windows; do
  text="$(as_user env MANWIDTH=80 man "$page" 2>&1)"
  if ! grep -q '^NAME' <<<"$text"; then
    fail "man $page shows no page: $(head -n 3 <<<"$text")"
    continue
  fi
  echo "   man $page: $(grep -A1 '^NAME' <<<"$text" | tail -n 1 | sed 's/^ *//')"
done
echo "   man vornel-show, its head:"
as_user env MANWIDTH=80 man vornel-show 2>&1 | head -n 12 | sed 's/^/     | /'

echo "-- the installed tools: a sample Windows folder, the frame at 20 s"
mkdir -p "$out/installed"
if as_user vornel-sample-windows /tmp/Windows >/dev/null 2>"$out/installed/sample.err" &&
   as_user vornel-capture-720 --windir /tmp/Windows --out /tmp/frames --at 20000 \
     >/dev/null 2>"$out/installed/capture.err"; then
  cp /tmp/frames/frame-20000.png "$out/installed/frame-20000.png"
  (cd /tmp/Windows && find . -type f | LC_ALL=C sort | xargs sha256sum) >"$out/installed/sample.sha256"
  echo "   vornel-sample-windows made $(wc -l <"$out/installed/sample.sha256") files;" \
       "vornel-capture-720 --at 20000 wrote frame-20000.png ($(stat -c %s /tmp/frames/frame-20000.png) bytes)"
else
  cat "$out/installed/sample.err" "$out/installed/capture.err"
  fail "the installed sample-windows or capture tool failed"
fi
vornel-capture-720 --version | sed 's/^/   --version: /'

echo "-- the installed show, headless, as the user (first run, no WINDIR), ended by SIGTERM"
seconds="${SHOW_INSTALL_PLAY_SECONDS:-20}"
# The launcher first makes the sample folder, which a busy machine takes a
# while over; the show then plays for $seconds s before SIGTERM, and must
# be gone 20 s after it. The launcher execs the program: one process.
as_user env STANDIN_HEADLESS=1 SDL_AUDIODRIVER=dummy STANDIN_FRAME_REPORT=1 bash -c '
  vornel-show-720 &
  pid=$!
  for _ in $(seq 1200); do
    [ -f "$HOME/.local/share/vornel/Windows/media/Ring05.wav" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  sleep "$1"
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "still running 20 s after SIGTERM: killed" >&2
    kill -KILL "$pid"
  fi
  wait "$pid"' play "$seconds" >"$out/play.out" 2>"$out/play.err"
code=$?
report="$(grep -E '^standin: [0-9]+ frames presented' "$out/play.err")"
frames="$(sed -n 's/^standin: \([0-9]*\) frames presented.*/\1/p' <<<"$report")"
echo "   vornel-show-720, SIGTERM after $seconds s of play: exit $code; ${report:-no frame report}"
if [ "$code" != 0 ]; then
  cat "$out/play.out" "$out/play.err"
  fail "vornel-show-720 did not end cleanly on SIGTERM (exit $code)"
elif [ -z "$frames" ] || [ "$frames" -lt 10 ]; then
  cat "$out/play.err"
  fail "vornel-show-720 presented ${frames:-no} frames in $seconds s"
fi
sample="$home/.local/share/vornel/Windows"
if [ -f "$sample/web/screen/img104.jpg" ] && [ -f "$sample/media/Ring05.wav" ]; then
  echo "   the launcher made the sample Windows folder ${sample#"$home"/} at its first run"
else
  fail "the launcher made no sample Windows folder in $sample"
fi

echo "-- apt-get purge vornel, then autoremove of what it pulled in"
if ! apt-get purge -y vornel >"$out/apt-purge.log" 2>&1 ||
   ! apt-get autoremove --purge -y >>"$out/apt-purge.log" 2>&1; then
  tail -n 30 "$out/apt-purge.log"
  fail "apt-get purge or autoremove failed"
fi
grep -E '^[0-9]+ upgraded, [0-9]+ newly installed, [0-9]+ to remove' "$out/apt-purge.log" | sed 's/^/   /'
dpkg-query -W vornel >/dev/null 2>&1 && fail "dpkg still knows the package after purge"
list_files >"$out/files-after"
# What apt, dpkg and the user's man keep for themselves (downloads, lists,
# logs, the status database's backups, man's index), /tmp and /run (a
# running system's scratch, emptied at each boot: adduser leaves its lock
# there), and the user's home: purge never touches a home folder (Debian's
# practice), and the launcher made the sample folder there.
own='^(/var/cache/|/var/lib/apt/|/var/log/|/var/lib/dpkg/(status|available|diversions|statoverride|triggers/|lock)|/tmp/|/run/|'"$home"'(/|$))'
LC_ALL=C comm -13 "$out/files-before" "$out/files-after" | grep -Ev "$own" >"$out/left-behind" || true
LC_ALL=C comm -23 "$out/files-before" "$out/files-after" | grep -Ev "$own" >"$out/taken-away" || true
grep -v "^$home" "$out/files-after" | grep -i vornel >>"$out/left-behind" || true
sort -u -o "$out/left-behind" "$out/left-behind"
if [ -s "$out/left-behind" ]; then
  sed 's/^/   left behind: /' "$out/left-behind"
  fail "apt-get purge left $(sort -u "$out/left-behind" | wc -l) path(s) behind"
else
  echo "   no file of the package's is left: $(wc -l <"$out/files-after") paths after purge, as before outside apt's and man's caches and logs"
fi
if [ -s "$out/taken-away" ]; then
  sed 's/^/   taken away: /' "$out/taken-away"
  fail "install and purge took away $(wc -l <"$out/taken-away") path(s) that were there before"
fi
echo "   left in the user's home, as Debian expects (purge does not touch home folders):"
(cd "$home" && find . -mindepth 1 -maxdepth 4 -type d | LC_ALL=C sort | sed 's|^\./|     ~/|')

[ "$failures" -eq 0 ] || exit 1
