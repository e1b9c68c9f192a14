#!/usr/bin/env bash
# layers_guard_test.sh ROOT: the layer guard passes on the tree and catches one upward include
# added to a copy of the foundation, naming the file and the header.
set -uo pipefail
root=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-layers.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$root/scripts/check-layers.sh" "$root" || { echo "the tree itself breaks the layers"; exit 1; }
mkdir -p "$work/scripts"
cp -r "$root/core" "$root/pxj" "$work/"
cp "$root/scripts/check-layers.sh" "$work/scripts/"
"$work/scripts/check-layers.sh" "$work" || { echo "the copy breaks the layers before the change"; exit 1; }
# The drivers may reach up; the foundation may not.
sed -i '1i #include "scf/scf.h"' "$work/core/drivers/energx.cpp"
"$work/scripts/check-layers.sh" "$work" || { echo "an include in the drivers was refused"; exit 1; }
sed -i '1i #include "scf/scf.h"' "$work/core/files.cpp"
out=$("$work/scripts/check-layers.sh" "$work") && { echo "the upward include passed"; exit 1; }
[ "$out" = "layer guard: core/files.cpp includes scf/scf.h, a header of a higher area" ] || {
  echo "unexpected report: $out"; exit 1; }
sed -i '1d' "$work/core/files.cpp"
sed -i '1i #  include "core/run.h"' "$work/pxj/sockets.cpp"
out=$("$work/scripts/check-layers.sh" "$work") && { echo "pxj including core passed"; exit 1; }
echo "$out" | grep -q "pxj/sockets.cpp includes core/run.h" || { echo "unexpected report: $out"; exit 1; }
echo ok
