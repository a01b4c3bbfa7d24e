#!/usr/bin/env bash
# A small volume for the runs that must find too little free space:
#   small_volume.sh start DIR SIZE   mounts a tmpfs of SIZE at DIR (root only)
#   small_volume.sh stop DIR         unmounts it
# DIR.mounted says that the mount is there; without it (no root, no tmpfs)
# the tests that need the volume skip themselves.
set -uo pipefail
cmd=${1:?usage: small_volume.sh start|stop DIR [SIZE]}
dir=${2:?usage: small_volume.sh start|stop DIR [SIZE]}
case $cmd in
  start)
    size=${3:-4m}
    rm -f "$dir.mounted"
    mountpoint -q "$dir" 2>/dev/null && umount -l "$dir" 2>/dev/null
    mkdir -p "$dir"
    if mount -t tmpfs -o "size=$size" zr-small-volume "$dir" 2>/dev/null; then
      touch "$dir.mounted"
      echo "small_volume: $size at $dir"
    else
      echo "small_volume: cannot mount a tmpfs here; the tests that need one skip"
    fi
    ;;
  stop)
    rm -f "$dir.mounted"
    if mountpoint -q "$dir" 2>/dev/null; then umount "$dir" 2>/dev/null || umount -l "$dir"; fi
    ;;
  *) echo "usage: small_volume.sh start|stop DIR [SIZE]" >&2; exit 2 ;;
esac
exit 0
