#!/usr/bin/env bash
# Runs a command in the Wine chroot, in namespaces of its own, so that
# nothing stays mounted (or registered) on the machine however it ends.
#
#   scripts/wine/ns.sh --probe
#       prints how this machine runs 32-bit x86 code: "native" (the kernel
#       runs it), "emulated" (it does not, but a private binfmt_misc can hand
#       it to qemu: Linux 6.7 or later), or "none". SHOW_WINE_32BIT=emulated
#       asks for emulation where the kernel could run them too, to try the
#       emulated way on any machine (a private binfmt_misc entry comes
#       before the kernel's own ELF loader).
#   scripts/wine/ns.sh ROOT native CMD...
#       CMD chrooted in ROOT, in a private mount namespace with /proc and /dev
#   scripts/wine/ns.sh ROOT emulated CMD...
#       the same in a private user, mount and pid namespace whose own
#       binfmt_misc hands every 32-bit x86 program to the qemu-i386 unpacked
#       at ROOT/opt/qemu (scripts/wine/chroot.sh puts it there). The user
#       namespace maps ids 0-65535 to themselves, so files keep their owners;
#       every process started in it ends with it.
#
# Why emulation: on a kernel with its IA-32 emulation off, a 32-bit program
# gets "Exec format error" and even a far jump to the 32-bit code segment
# faults, so neither Wine's 32-bit loader nor its WoW64 mode can run one
# 32-bit instruction. Registering qemu in the machine's own binfmt_misc would
# change how every process of the machine runs 32-bit programs; a user
# namespace may mount a binfmt_misc of its own, seen only by its processes.
set -euo pipefail

# A 32-bit x86 ELF program of 96 bytes that exits with 42 (an ELF header, one
# loadable segment and "mov eax,1; mov ebx,42; int 0x80").
tiny_i386_program() {
  printf '\177ELF\001\001\001\000\000\000\000\000\000\000\000\000'
  printf '\002\000\003\000\001\000\000\000\124\200\004\010\064\000\000\000'
  printf '\000\000\000\000\000\000\000\000\064\000\040\000\001\000\000\000'
  printf '\000\000\000\000\001\000\000\000\000\000\000\000\000\200\004\010'
  printf '\000\200\004\010\140\000\000\000\140\000\000\000\005\000\000\000'
  printf '\000\020\000\000\270\001\000\000\000\273\052\000\000\000\315\200'
}

# The i386 ELF magic and mask that Debian's qemu-user-binfmt registers:
# class 32-bit, little-endian, type executable or shared object, machine 3.
binfmt_i386=':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

probe() {
  local dir code=0
  dir="$(mktemp -d)"
  tiny_i386_program >"$dir/probe"
  chmod +x "$dir/probe"
  "$dir/probe" 2>/dev/null || code=$?
  rm -rf "$dir"
  if [ "$code" = 42 ] && [ "${SHOW_WINE_32BIT:-}" != emulated ]; then echo native; return; fi
  # A private binfmt_misc needs Linux 6.7 and user namespaces.
  local major minor
  IFS=. read -r major minor _ <<<"$(uname -r)"
  if { [ "$major" -gt 6 ] || { [ "$major" -eq 6 ] && [ "${minor%%[^0-9]*}" -ge 7 ]; }; } &&
     unshare --user true 2>/dev/null; then
    echo emulated
  else
    echo none
  fi
}

if [ "${1:-}" = --probe ]; then
  probe
  exit 0
fi
[ $# -ge 3 ] || { echo "usage: ns.sh --probe | ns.sh ROOT native|emulated CMD..." >&2; exit 2; }
root="$(realpath "$1")" mode="$2"
shift 2

case "$mode" in
  native)
    exec unshare --mount --propagation private bash -c '
      set -e
      root="$1"; shift
      mount -t proc proc "$root/proc"
      mount --rbind /dev "$root/dev"
      exec chroot "$root" "$@"' ns "$root" "$@" ;;
  emulated) ;;
  *) echo "ns.sh: mode must be native or emulated, not $mode" >&2; exit 2 ;;
esac

qemu="$root/opt/qemu/usr/bin/qemu-i386"
[ -x "$qemu" ] || { echo "ns.sh: no qemu-i386 at $qemu (scripts/wine/chroot.sh emulated)" >&2; exit 1; }
# The child waits on this pipe until the parent has written its id maps:
# Debian 12 has no newuidmap to map more than one id from inside.
gate="$(mktemp -u "${TMPDIR:-/tmp}/show-wine-gate.XXXXXX")"
mkfifo "$gate"
child=""
# However this command ends, nothing of the namespace outlives it: unshare
# blocks INT and TERM while it waits, and the namespace's first process
# ignores what it has no handler for, but SIGKILL to that first process
# ends every process in the namespace.
end_namespace() {
  rm -f "$gate"
  [ -n "$child" ] || return 0
  # shellcheck disable=SC2046
  kill -KILL $(cat "/proc/$child/task/$child/children" 2>/dev/null) "$child" 2>/dev/null || true
}
trap end_namespace EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
# Flag F opens the interpreter now, from this side of the chroot, so that
# qemu (a static program) need not be reachable inside it.
unshare --user --mount --pid --fork --propagation private bash -c '
  set -e
  gate="$1" root="$2" qemu="$3" rule="$4"; shift 4
  read -r _ <"$gate"
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  # The kernel decodes the \x escapes of the rule itself; decoded here,
  # their NUL bytes would end the magic and the mask early.
  printf "%s" "$rule:$qemu:F" >/proc/sys/fs/binfmt_misc/register
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  # Wine maps its shared memory from /dev/shm; the namespace gets its own.
  mount -t tmpfs -o size=2g tmpfs "$root/dev/shm"
  exec chroot "$root" "$@"' ns "$gate" "$root" "$qemu" "$binfmt_i386" "$@" &
child=$!
for _ in $(seq 500); do
  [ "$(readlink "/proc/$child/ns/user" 2>/dev/null)" != "$(readlink /proc/self/ns/user)" ] && break
  sleep 0.01
done
echo '0 0 65536' >"/proc/$child/uid_map"
echo '0 0 65536' >"/proc/$child/gid_map"
echo go >"$gate"
code=0
wait "$child" || code=$?
child=""
exit "$code"
