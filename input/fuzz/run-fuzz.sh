#!/usr/bin/env bash
# run-fuzz.sh FUZZER SECONDS: a bounded run of the input fuzz target from the seed decks in
# corpus/. Exits 77 (skipped) when the fuzz build does not exist; a crash, hang or sanitizer
# report makes libFuzzer exit non-zero.
set -uo pipefail
fuzzer=$1 seconds=${2:-20}
if [ ! -x "$fuzzer" ]; then
  echo "no fuzz build at $fuzzer: configure one with -DKORVID_FUZZ=ON and clang to run this test"
  exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$here"/corpus/* "$work"/
cd "$work" || exit 2
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 \
  "$work" 2>fuzz.log
status=$?
tail -n 25 fuzz.log
exit $status
