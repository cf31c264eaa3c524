#!/usr/bin/env bash
# Builds, once, the Debian 13 (trixie) chroot that the Windows programs run
# in: Wine 10 for both architectures (wine32 from i386), Mesa's software GL
# for both, a virtual X server, xdotool for key presses and window events,
# and ImageMagick for screenshots. Debian 12's Wine 8 cannot compile the
# show's HLSL, hence a newer Debian in a chroot rather than the host's Wine.
#
#   scripts/wine/chroot.sh          build it if it is not there; print its path
#
# The chroot lives outside the work tree, in $SHOW_WINE_ROOT (default
# /var/cache/show-wine/trixie), and takes about 1.5 GB. It is built in a
# side folder and moved into place only when complete, so an interrupted
# build never leaves a half-made chroot in use. Needs root, debootstrap and
# Debian's mirror ($SHOW_WINE_MIRROR, default http://deb.debian.org/debian).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=scripts/lib/cached_root.sh
source "$here/../lib/cached_root.sh"

root="${SHOW_WINE_ROOT:-/var/cache/show-wine/trixie}"
mirror="${SHOW_WINE_MIRROR:-http://deb.debian.org/debian}"
# Bump when the package list changes, so that older chroots are rebuilt.
stamp_version=1
stamp="$root/etc/show-wine-chroot"

packages="wine wine64 libwine xvfb xauth libgl1 libglx-mesa0 libgl1-mesa-dri xdotool imagemagick"
packages_i386="wine32:i386 libwine:i386 libgl1:i386 libglx-mesa0:i386 libgl1-mesa-dri:i386"

die() { echo "show-wine: $*" >&2; exit 1; }
mode="$("$here/ns.sh" --probe)"
qemu_ready() { [ "$mode" != emulated ] || [ -x "$1/opt/qemu/usr/bin/qemu-i386" ]; }
ready() { [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$stamp_version" ] && qemu_ready "$root"; }
# add_qemu ROOT: qemu-user of the chroot's Debian, unpacked into ROOT/opt/qemu.
add_qemu() {
  qemu_ready "$1" && return 0
  echo "show-wine: adding Debian 13's qemu-i386 to $1 (32-bit programs run emulated here)" >&2
  "$here/ns.sh" "$1" native bash -c '
    set -e
    rm -rf /opt/qemu /opt/qemu-download && mkdir -p /opt/qemu-download && cd /opt/qemu-download
    apt-get update -qq
    apt-get download -qq qemu-user
    dpkg -x qemu-user_*.deb unpacked
    # Only the i386 emulator (a static program) of the package'"'"'s thirty.
    mkdir -p /opt/qemu/usr/bin /opt/qemu/usr/share/doc
    cp unpacked/usr/bin/qemu-i386 /opt/qemu/usr/bin/
    cp -r unpacked/usr/share/doc/qemu-user /opt/qemu/usr/share/doc/
    cd / && rm -rf /opt/qemu-download' >>"$log" 2>&1
}

cached_root_begin "the Wine chroot"

work="$root.partial"
log="$root.log"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$stamp_version" ]; then
  cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
  if ! add_qemu "$root"; then
    tail -n 15 "$log" >&2
    die "fetching qemu-user into the chroot failed (network?); log in $log"
  fi
  rm -f "$log"
  echo "$root"
  exit 0
fi
echo "show-wine: building the Wine chroot in $root (once, a few minutes; about 1 GB from $mirror)" >&2
cached_root_debootstrap trixie
cp /etc/resolv.conf "$work/etc/resolv.conf" 2>/dev/null || true
if ! add_qemu "$work"; then
  tail -n 15 "$log" >&2
  die "fetching qemu-user into the chroot failed (network?); log in $log"
fi
# Installed in namespaces of this command's own (scripts/wine/ns.sh), so
# nothing stays mounted on the host however the install ends; where the
# kernel runs no 32-bit code the i386 packages' maintainer scripts run under
# qemu there.
ns_mode=native
[ "$mode" != emulated ] || ns_mode=emulated
if ! "$here/ns.sh" "$work" "$ns_mode" env DEBIAN_FRONTEND=noninteractive bash -c "
      set -e
      dpkg --configure -a
      dpkg --add-architecture i386
      apt-get update -qq
      apt-get install -y -qq --no-install-recommends $packages $packages_i386
      apt-get clean" >>"$log" 2>&1; then
  tail -n 15 "$log" >&2
  die "installing Wine in the chroot failed (network?); log in $log"
fi
echo "$stamp_version" >"$work/etc/show-wine-chroot"
rm -rf "$root"
mv "$work" "$root"
rm -f "$log"
echo "show-wine: chroot ready" >&2
echo "$root"
