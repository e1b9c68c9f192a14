#!/usr/bin/env bash
# long.sh [BUILD]: every case of the runs across hosts (tests/hosts/hosts_test.sh), in one set of
# four test hosts: energies on 2 x 2 and 4 x 1 hosts against one host, the distributed-data
# examples, the faults (a killed compute process or data server, a network partition, a refused
# login), connections without the run's secret, and a restart from a killed run's dictionary file.
# Needs root; installs nothing (./run-tests does that).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-${KORVID_BUILD:-$root/build}}
exec "$root/tests/hosts/hosts_test.sh" "$root" "$build" two_by_two four_by_one benzene distributed kill_compute \
  kill_server partition refused intruder restart
