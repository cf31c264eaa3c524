#!/usr/bin/env bash
# Builds, once, the Debian 12 (bookworm) system that the package's install
# check (scripts/install-check.sh) installs it into: debootstrap's minbase
# with Debian's update and security suites, and man-db, the user's "man"
# (minbase has none; it is Debian's, not ours). Nothing of ours is ever put
# in it: each check works on a throw-away overlay of it.
#
#   scripts/install/chroot.sh        build it if it is not there; print its path
#
# It lives outside the work tree, in $SHOW_INSTALL_ROOT (default
# /var/cache/show-install/bookworm), and takes about 250 MB. It is built in a
# side folder and moved into place only when complete, so an interrupted
# build never leaves a half-made system in use. Needs root, debootstrap and
# Debian's mirror ($SHOW_INSTALL_MIRROR, default http://deb.debian.org/debian).
set -euo pipefail
# shellcheck source=scripts/lib/cached_root.sh
source "$(cd "$(dirname "$0")/.." && pwd)/lib/cached_root.sh"

root="${SHOW_INSTALL_ROOT:-/var/cache/show-install/bookworm}"
mirror="${SHOW_INSTALL_MIRROR:-http://deb.debian.org/debian}"
# Bump when what goes in changes, so that older systems are rebuilt.
stamp_version=1
stamp="$root/etc/show-install-chroot"

die() { echo "show-install: $*" >&2; exit 1; }
ready() { [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$stamp_version" ]; }

cached_root_begin "the Debian 12 system"

work="$root.partial"
log="$root.log"
echo "show-install: building a Debian 12 minbase system in $root (once, a few minutes, from $mirror)" >&2
cached_root_debootstrap bookworm
# What a Debian 12 user's apt reads: the release, its updates and security.
cat >"$work/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
SOURCES
cp /etc/resolv.conf "$work/etc/resolv.conf" 2>/dev/null || true
# In a mount namespace of its own, so /proc and /dev stay mounted nowhere
# however the install ends.
if ! unshare --mount --propagation private bash -c '
      set -e
      mount -t proc proc "$1/proc"
      mount --rbind /dev "$1/dev"
      chroot "$1" env DEBIAN_FRONTEND=noninteractive bash -c "
        set -e
        dpkg --configure -a
        apt-get update -qq
        apt-get upgrade -y -qq
        apt-get install -y -qq man-db
        apt-get clean
        rm -rf /var/lib/apt/lists/*"' ns "$work" >>"$log" 2>&1; then
  tail -n 15 "$log" >&2
  die "installing man-db in the Debian 12 system failed (network?); log in $log"
fi
rm -f "$work/etc/resolv.conf" "$work/etc/show-debootstrap-done"
echo "$stamp_version" >"$work/etc/show-install-chroot"
rm -rf "$root"
mv "$work" "$root"
rm -f "$log"
echo "show-install: Debian 12 system ready" >&2
echo "$root"
