#!/usr/bin/env bash
# The Debian package tested as its users get it: built the way
# scripts/release.sh builds it, then installed into a clean Debian 12 system
# (debootstrap's minbase and man-db, made once by scripts/install/chroot.sh)
# that has nothing else of ours, where scripts/install/in-chroot.sh:
#   - installs it with `apt-get install ./vornel_<version>_amd64.deb`, which
#     must pull what it depends on from Debian's mirror;
#   - shows its man pages with man;
#   - makes a sample Windows folder with the installed vornel-sample-windows
#     and the verse frame at 20 s with the installed vornel-capture-720,
#     which must be byte-identical to build/package's (checked here);
#   - plays vornel-show-720 headless as a user who is not root, on its first
#     run (the launcher makes the sample folder in the user's data folder),
#     ends it with SIGTERM after 20 s: it must exit with 0, having
#     presented frames (STANDIN_FRAME_REPORT);
#   - purges it (and autoremoves what it pulled in): no file of ours may be
#     left outside the user's home, which purge never touches.
#
#   scripts/install-check.sh
#
# Each run works on an overlay of the cached system that is thrown away at
# the end, mounted in a mount namespace of this command's own: nothing stays
# mounted however it ends. apt's downloads are kept between runs beside the
# system ($SHOW_INSTALL_ROOT's folder, apt-archives). The logs and the two
# frames stay in build/install-check/. Needs root and the network.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
if [ "$#" -gt 0 ]; then
  echo "usage: scripts/install-check.sh (no options)" >&2
  exit 2
fi
[ "$(id -u)" -eq 0 ] || { echo "install-check: needs root (a chroot and apt in it)" >&2; exit 1; }

source scripts/release-steps.sh
release_env
started=$SECONDS

system="$(bash scripts/install/chroot.sh)"
apt_cache="$(dirname "$system")/apt-archives"
mkdir -p "$apt_cache/partial"
out="$root/build/install-check"
rm -rf "$out"
mkdir -p "$out"
work="$(mktemp -d /var/tmp/show-install.XXXXXX)"
trap 'rm -rf "$work"' EXIT

echo "-- the package, as scripts/release.sh makes it"
deb="$(release_deb "$work/stage" "$out" 2>"$work/deb.log" | tail -n 1)" || {
  cat "$work/deb.log" >&2
  exit 1
}
echo "   $(basename "$deb"), $(stat -c %s "$deb") bytes"
cp scripts/install/in-chroot.sh "$out/"

# The reference: build/package's tools, the same commit's programs unstripped.
mkdir -p "$out/build"
build/package/bin/sample-windows "$work/Windows" >/dev/null
(cd "$work/Windows" && find . -type f | LC_ALL=C sort | xargs sha256sum) >"$out/build/sample.sha256"
build/package/bin/show-capture-720 --windir "$work/Windows" --out "$out/build" --at 20000 >/dev/null

status=0
mkdir -p "$work/upper" "$work/overlay-work" "$work/root"
unshare --mount --propagation private bash -c '
  set -e
  system="$1" work="$2" out="$3" apt_cache="$4" deb="$5"
  mount -t overlay overlay \
    -o "lowerdir=$system,upperdir=$work/upper,workdir=$work/overlay-work" "$work/root"
  mount -t proc proc "$work/root/proc"
  mount --rbind /dev "$work/root/dev"
  mount --bind "$out" "$work/root/mnt"
  mount --bind "$apt_cache" "$work/root/var/cache/apt/archives"
  cp /etc/resolv.conf "$work/root/etc/resolv.conf"
  exec chroot "$work/root" /bin/bash /mnt/in-chroot.sh "$deb"' \
  ns "$system" "$work" "$out" "$apt_cache" "$(basename "$deb")" 2>&1 | tee "$out/install-check.log" ||
  status=1

echo "-- the installed tools against build/package's"
if [ ! -f "$out/installed/frame-20000.png" ]; then
  echo "install-check: FAILED: no frame from the installed capture tool"
  status=1
else
  if cmp -s "$out/build/sample.sha256" "$out/installed/sample.sha256"; then
    echo "   the sample Windows folders: $(wc -l <"$out/build/sample.sha256") files, byte-identical"
  else
    { diff "$out/build/sample.sha256" "$out/installed/sample.sha256" || true; } | head -n 10
    echo "install-check: FAILED: the installed sample-windows made another folder"
    status=1
  fi
  if cmp -s "$out/build/frame-20000.png" "$out/installed/frame-20000.png"; then
    echo "   the frame at 20 s: byte-identical ($(sha256sum <"$out/installed/frame-20000.png" | cut -c 1-16), $(stat -c %s "$out/installed/frame-20000.png") bytes)"
  else
    echo "install-check: FAILED: the installed vornel-capture-720's frame at 20 s differs from build/package's" \
         "($out/installed/frame-20000.png, $out/build/frame-20000.png)"
    status=1
  fi
fi
echo "install-check: $((SECONDS - started)) s"
if [ "$status" -ne 0 ]; then
  echo "install-check: failed; the logs are in $out" >&2
  exit 1
fi
echo "install-check: passed"
