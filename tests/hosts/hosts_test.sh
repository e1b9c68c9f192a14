#!/usr/bin/env bash
# hosts_test.sh ROOT BUILD CASE...: runs korvid decks across test hosts made of network
# namespaces (tests/hosts/lib.sh), the launcher on host 1 and the processes spread over the hosts
# by PXJ_HOSTS. Cases:
#   two_by_two     water RHF/6-31G(d) on 2 hosts x 2 processes = one host x 4 (1e-10), no secret
#                  on any command line, environment or file, nothing left behind
#   four_by_one    the same deck and a direct RHF of benzene (102 functions) on 4 hosts x 1
#   benzene        the direct benzene RHF on 2 hosts x 2
#   distributed    the distributed-data MP2 and the AO-response Hessian examples on 2 hosts x 2
#   kill_compute   SIGKILL of a compute process on host 2 in the middle of the SCF of (H2O)10
#   kill_server    SIGKILL of a data server on host 2
#   partition      every packet between hosts 1 and 2 dropped in the middle of the distributed
#                  arrays' traffic (nftables)
#   refused        host 2's sshd refuses the login: the launcher names the host
#   intruder       connections without the run's secret to every listening port, from host 3
#   restart        a killed 2-host run restarts from its dictionary file to the same energy
# Every fault must end the whole run within 10 s with the layer's message and status 911 (143 as
# an exit status), with no process left on any host.
set -uo pipefail
root=$1 build=$2
shift 2
source "$root/tests/hosts/lib.sh"
export KORVID_NO_BUILD=1 KORVID_BUILD=$build

nhosts=2
for c in "$@"; do
  case $c in four_by_one | intruder) nhosts=4 ;; esac
done
hosts_up "$nhosts"
work=$HOSTS_DIR/runs
mkdir -p "$work"
failed=0
bad() {
  echo "hosts_test: $case: $*"
  failed=1
}

# run DIR NHOSTS NPROC DECK: korvid-run on host 1, the nodes cycled over the first NHOSTS hosts
# (one host: no PXJ_HOSTS); leaves out.txt, err.txt and status in DIR. Extra environment may come
# before the call.
run() {
  local dir=$1 nh=$2 np=$3 deck=$4 k list=""
  mkdir -p "$dir"
  for k in $(seq 1 "$nh"); do list="$list ${HOST_ADDR[$k]}"; done
  (
    cd "$dir" || exit 2
    if [ "$nh" -gt 1 ]; then export PXJ_HOSTS=$list; else unset PXJ_HOSTS; fi
    on_host 1 "$root/korvid-run" "$deck" "$np" >out.txt 2>err.txt
    echo $? >status
  )
}
start() {  # the same as run, in the background; the launcher's pid in RUN_PID
  local dir=$1 nh=$2 np=$3 deck=$4 k list=""
  mkdir -p "$dir"
  for k in $(seq 1 "$nh"); do list="$list ${HOST_ADDR[$k]}"; done
  (
    cd "$dir" || exit 2
    export PXJ_HOSTS=$list
    on_host 1 "$root/korvid-run" "$deck" "$np" >out.txt 2>err.txt
    echo $? >status
  ) &
  RUN_PID=$!
}
energy() { awk '/FINAL .* ENERGY IS/ {e = $(NF - 3)} /TOTAL ENERGY =/ {t = $NF} END {print (e != "" ? e : t)}' "$1/out.txt"; }
status_of() { cat "$1/status" 2>/dev/null; }
same_energy() {  # DIR_A DIR_B TOL
  local a b
  a=$(energy "$1") b=$(energy "$2")
  [ -n "$a" ] && [ -n "$b" ] || { bad "no energy in $1 ('$a') or $2 ('$b')"; return; }
  awk -v a="$a" -v b="$b" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= t) }' ||
    bad "energies differ: $a ($1) against $b ($2)"
}
nothing_left() {
  local k tries left
  for tries in $(seq 30); do
    left=""
    for k in $(seq 1 "$HOSTS_N"); do left="$left$(host_korvid "$k")"; done
    [ -z "$left" ] && return 0
    sleep 0.1
  done
  for k in $(seq 1 "$HOSTS_N"); do
    [ -n "$(host_korvid "$k")" ] && bad "processes left on host $k: $(host_korvid "$k" | tr '\n' ' ')"
  done
}
# The compute process of world rank R on host K (its argument block names the rank).
rank_pid() {
  local k=$1 r=$2 p
  for p in $(host_korvid "$k"); do
    tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | grep -Eq -- "-pxj [^ ]+ [0-9]+ [0-9]+ $r " && echo "$p"
  done
}
wait_for_rank() {  # K R: waits up to 10 s for the process to exist, then 1.5 s more (into the SCF)
  local i
  for i in $(seq 100); do
    [ -n "$(rank_pid "$1" "$2")" ] && sleep 1.5 && return 0
    sleep 0.1
  done
  return 1
}
# Ends within 10 s of the fault, status 911, the layer's message, nothing left.
fault_end() {  # DIR T0
  local dir=$1 t0=$2 t1
  wait "$RUN_PID"
  t1=$(date +%s.%N)
  echo "hosts_test: $case: the run ended $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }') s after the fault"
  awk -v a="$t0" -v b="$t1" 'BEGIN { exit !(b - a <= 10) }' || bad "the run took more than 10 s to end"
  [ "$(status_of "$dir")" = 143 ] || bad "status $(status_of "$dir"), not 911"
  grep -q "PXJ Process" "$dir/out.txt" "$dir/err.txt" || bad "no message of the layer"
  # Without one of its compute processes the run cannot reach its end; a data server that is
  # not used after the fault may let the master print its end before the layer's end fails.
  [ "$case" = kill_server ] || ! grep -q "EXECUTION OF KORVID TERMINATED NORMALLY" "$dir/out.txt" ||
    bad "a normal end after the fault"
  nothing_left
}
secret_hidden() {  # DIR: no 32-hex-digit secret on a command line or in an environment of the run
  local p hits
  hits=$(ps -eo args | grep -Eo '(^|[^0-9a-f])[0-9a-f]{32}([^0-9a-f]|$)' | head -1)
  [ -n "$hits" ] && bad "a secret-like word on a command line: $hits"
  for k in $(seq 1 "$HOSTS_N"); do
    for p in $(host_korvid "$k"); do
      tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -Eq '^PXJ_SECRET=.*[0-9a-f]{32}' &&
        bad "process $p on host $k holds the secret in its environment"
    done
  done
}

water=$root/examples/water_gradient.inp
benzene=$root/tests/hosts/benzene_direct.inp
water10=$root/tests/hosts/water10_direct.inp  # an SCF of 4 s on four processes: time for a fault
for case in "$@"; do
  d=$work/$case
  before=$failed
  failed=0
  case $case in
    two_by_two)
      run "$d/one" 1 4 "$water"
      start "$d/two" 2 4 "$water"
      for _ in $(seq 50); do [ -n "$(host_korvid 2)" ] && break; sleep 0.1; done
      [ -n "$(host_korvid 2)" ] || bad "no process on host 2"
      secret_hidden "$d/two"
      wait "$RUN_PID"
      [ "$(status_of "$d/one")" = 0 ] && [ "$(status_of "$d/two")" = 0 ] ||
        bad "status $(status_of "$d/one") and $(status_of "$d/two")"
      same_energy "$d/one" "$d/two" 1e-10
      grep -q "PARALLEL VERSION RUNNING ON     4 PROCESSORS IN     4 NODES." "$d/two/out.txt" || bad "not 4 nodes"
      hits=$(grep -rlaE '[0-9a-f]{32}' "$d/two" 2>/dev/null | head -1)
      [ -n "$hits" ] && bad "a secret-like word in $hits"
      nothing_left
      ;;
    four_by_one)
      run "$d/one" 1 4 "$water"
      run "$d/four" 4 4 "$water"
      run "$d/bone" 1 4 "$benzene"
      run "$d/bfour" 4 4 "$benzene"
      for x in four bfour; do [ "$(status_of "$d/$x")" = 0 ] || bad "$x status $(status_of "$d/$x")"; done
      same_energy "$d/one" "$d/four" 1e-10
      same_energy "$d/bone" "$d/bfour" 1e-10
      nothing_left
      ;;
    benzene)
      run "$d/one" 1 4 "$benzene"
      run "$d/two" 2 4 "$benzene"
      [ "$(status_of "$d/two")" = 0 ] || bad "status $(status_of "$d/two")"
      same_energy "$d/one" "$d/two" 1e-10
      nothing_left
      ;;
    distributed)
      for ex in ch2_ump2_pxj water_hessian_aopxj; do
        run "$d/$ex.one" 1 4 "$root/examples/$ex.inp"
        run "$d/$ex.two" 2 4 "$root/examples/$ex.inp"
        [ "$(status_of "$d/$ex.two")" = 0 ] || bad "$ex status $(status_of "$d/$ex.two")"
        same_energy "$d/$ex.one" "$d/$ex.two" 1e-10
        # The vibrations (the modes of near-zero frequency mix at random with the last bits).
        a=$(grep "FREQUENCY:" "$d/$ex.one/out.txt" | awk '{print $(NF-2), $(NF-1), $NF}')
        b=$(grep "FREQUENCY:" "$d/$ex.two/out.txt" | awk '{print $(NF-2), $(NF-1), $NF}')
        [ "$a" = "$b" ] || bad "$ex: the vibrational frequencies differ: $a against $b"
      done
      nothing_left
      ;;
    kill_compute | kill_server)
      start "$d" 2 4 "$water10"
      r=1
      [ "$case" = kill_server ] && r=5
      wait_for_rank 2 "$r" "$d" || bad "rank $r never ran on host 2"
      t0=$(date +%s.%N)
      kill -KILL $(rank_pid 2 "$r") 2>/dev/null
      fault_end "$d" "$t0"
      ;;
    partition)
      start "$d" 2 4 "$root/examples/water_hessian_aopxj.inp"
      # The response equations run over the distributed arrays: wait until they begin.
      for _ in $(seq 200); do grep -q "CPHF\|RESPONSE\|COUPLED" "$d/out.txt" 2>/dev/null && break; sleep 0.05; done
      on_host 1 nft -f - <<EOF || bad "nftables refused the rules"
table inet kvpart {
  chain in { type filter hook input priority 0; ip saddr ${HOST_ADDR[2]} drop; }
  chain out { type filter hook output priority 0; ip daddr ${HOST_ADDR[2]} drop; }
}
EOF
      t0=$(date +%s.%N)
      fault_end "$d" "$t0"
      on_host 1 nft delete table inet kvpart
      ;;
    refused)
      host_refuses 2
      t0=$(date +%s.%N)
      start "$d" 2 4 "$water"
      fault_end "$d" "$t0"
      grep -q "could not start a process on host ${HOST_ADDR[2]} through ssh" "$d/err.txt" ||
        bad "the launcher does not name the host: $(tail -3 "$d/err.txt")"
      cp "$HOSTS_DIR/id.pub" "$HOSTS_DIR/authorized_keys2"
      ;;
    intruder)
      start "$d" 2 4 "$water10"
      wait_for_rank 2 1 "$d" || bad "rank 1 never ran on host 2"
      ports=$(for k in 1 2; do on_host "$k" ss -ltnH | awk '{print $4}'; done | grep -v ':22$' | sort -u)
      [ -n "$ports" ] || bad "no listening port found"
      for hp in $ports; do
        h=${hp%:*} p=${hp##*:}
        [ "$h" = "*" ] || [ "$h" = "0.0.0.0" ] && bad "a port listens on every interface: $hp"
        on_host 3 bash -c "exec 3<>/dev/tcp/$h/$p && head -c 40 /dev/urandom >&3; sleep 0.2" 2>/dev/null
      done
      wait "$RUN_PID"
      [ "$(status_of "$d")" = 0 ] || bad "the run did not go on: status $(status_of "$d")"
      run "$d/one" 1 4 "$water10"
      same_energy "$d" "$d/one" 1e-10
      grep -q "Refused a connection\|refused a connection" "$d/out.txt" "$d/err.txt" || bad "no refusal reported"
      nothing_left
      ;;
    restart)
      mkdir -p "$d/scr"
      (export KORVID_SCRATCH=$d/scr; start "$d/killed" 2 4 "$water10"; wait "$RUN_PID")&
      rp=$!
      for _ in $(seq 200); do [ -n "$(rank_pid 2 1)" ] && break; sleep 0.05; done
      sleep 1.5
      kill -KILL $(rank_pid 2 1) 2>/dev/null
      wait "$rp"
      [ -f "$d/scr/water10_direct.F10" ] || bad "no dictionary file kept"
      # Both runs to NCONV=10 with whole Fock builds (no difference densities, whose skipped
      # integrals move a direct SCF's energy by 1e-9 from iteration to iteration), so that two
      # starts end at one energy to the printed digits.
      sed -e 's/ \$SCF / $GUESS GUESS=MOSAVED $END\n $SCF /' -e 's/RUNTYP=ENERGY/RUNTYP=ENERGY IREST=1/' \
        -e 's/NCONV=8/NCONV=10 FDIFF=.FALSE./' "$water10" >"$d/water10_direct.inp"
      sed 's/NCONV=8/NCONV=10 FDIFF=.FALSE./' "$water10" >"$d/tight.inp"
      grep -q MOSAVED "$d/water10_direct.inp" || bad "the restart deck has no MOSAVED"
      (export KORVID_SCRATCH=$d/scr; run "$d/again" 2 4 "$d/water10_direct.inp")
      [ "$(status_of "$d/again")" = 0 ] || bad "the restart failed: $(tail -3 "$d/again/out.txt")"
      grep -q "MOSAVED\|DICTIONARY" "$d/again/out.txt" || bad "the restart did not read the dictionary file"
      run "$d/one" 1 4 "$d/tight.inp"
      same_energy "$d/again" "$d/one" 1e-10
      nothing_left
      ;;
    *)
      bad "no such case"
      ;;
  esac
  [ $failed = 0 ] && echo "hosts_test: $case passed"
  [ $failed = 0 ] || [ -z "${HOSTS_KEEP:-}" ] || cp -r "$d" "$HOSTS_KEEP/"
  [ $before = 0 ] || failed=1
done
exit $failed
