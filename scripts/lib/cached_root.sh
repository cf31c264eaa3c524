# shellcheck shell=bash disable=SC2154  # $root, $work, $log, $mirror: the sourcing script's
# Sourced by the scripts that build a Debian system once and keep it
# (scripts/wine/chroot.sh, scripts/install/chroot.sh). They set $root and
# define die() and ready() (whether the system at $root is complete) first.
#
# cached_root_begin WHAT: prints $root and ends the script when the system
# is there; otherwise checks for root and debootstrap, takes $root.lock
# (held until the script ends, so two runs never build at once) and
# returns, for the caller to build it, unless another run built it while
# this one waited.
cached_root_begin() {
  if ready; then
    echo "$root"
    exit 0
  fi
  [ "$(id -u)" -eq 0 ] || die "building $1 needs root (debootstrap and chroot)"
  command -v debootstrap >/dev/null ||
    die "debootstrap is not installed; run scripts/setup-debian.sh test (or apt-get install debootstrap)"
  mkdir -p "$(dirname "$root")"
  exec 9>"$root.lock"
  flock 9
  if ready; then  # built by another run while this one waited
    echo "$root"
    exit 0
  fi
}

# cached_root_debootstrap SUITE: debootstrap's minbase of Debian SUITE into
# $work (the side folder, moved into place by the caller when complete),
# logged to $log from $mirror; a finished one from an interrupted build is
# kept.
cached_root_debootstrap() {
  [ -f "$work/etc/show-debootstrap-done" ] && return 0
  rm -rf "$work"
  if ! debootstrap --variant=minbase "$1" "$work" "$mirror" >"$log" 2>&1; then
    tail -n 15 "$log" >&2
    die "debootstrap failed (no network, or $mirror unreachable?); log in $log"
  fi
  touch "$work/etc/show-debootstrap-done"
}
