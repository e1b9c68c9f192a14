#!/usr/bin/env bash
# gradient_mcscf.sh [--build DIR] [--keep DIR] [--no-peers]
# Analytic MCSCF and GVB gradients at 1 and 4 processes, in C1, Cartesian d, bohr:
#   benzene pi CAS(6,6)/6-31G(d) (102 functions; the pi orbitals of korvid's RHF moved next to
#     the 18 sigma orbitals, as in mcscf_vs_peers.sh), beside nwchem 7.0.2 task mcscf gradient
#     (the same active space from its own RHF vectors, swapped the same way; 1 and 4 processes);
#   ethylene GVB-PP/6-31G(d) with four pairs (NCO=4 NPAIR=4, korvid only: no peer has GVB).
# For each: the wall time of the gradient step (korvid: from the clock before the one-electron
# gradient to the one after the two-electron gradient; nwchem: its gradient timing table), the
# same for korvid's RHF gradient of the molecule (the target: the MCSCF or GVB two-electron step
# no slower than 1.5 times the RHF one), and the largest gradient component of each program.
# Convergence: MCSCF ACURCY 1e-6 / nwchem thresh 1e-6, GVB NCONV=7. Not part of the test suite.
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/mcscf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build keep= peers=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep|--no-peers) bench_option "$@"; shift "$took";;
    -h|--help) sed -n '2,13p' "$0"; exit 0;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
bench_need_binaries "$build" || exit 2
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-bench.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi

# Ethylene, C=C 1.33 A, C-H 1.08 A, HCH 117 degrees, in the xy plane; bohr.
ethylene=$work/ethylene.xyz
cat >"$ethylene" <<'EOF'
# Ethylene, planar D2h geometry given in C1; bohr
C   6   0.0000000000   1.2567  0.0
C   6   0.0000000000  -1.2567  0.0
H   1   1.7385443   2.3271  0.0
H   1  -1.7385443   2.3271  0.0
H   1   1.7385443  -2.3271  0.0
H   1  -1.7385443  -2.3271  0.0
EOF

# CPU seconds of the two-electron gradient step (the step line after its end message).
k2e() { awk '/END OF 2-ELECTRON GRADIENT/ {d = 1} d && /STEP CPU TIME =/ {print $5; exit}' "$1"; }
kgmax() { awk '/MAXIMUM GRADIENT =/ {g = $4} END {print g}' "$1"; }
korvid() {  # DIR DECK NPROC
  (cd "$1" && KORVID_NO_BUILD=1 KORVID_BUILD=$build "$bench_root/korvid-run" "$2.inp" "$3" >"$2.np$3.out" 2>"$2.np$3.err")
}

echo "korvid: $build; nwchem task mcscf gradient (mpirun --bind-to none)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-26s %4s %3s %9s %9s %7s %8s %8s %7s %9s %7s %12s %12s\n' case nbf np grad_s rhf_s k/rhf 2e_cpu \
  rhf2e_cpu 2e/rhf nwchem_s k/nw gmax_korvid gmax_nwchem

# The RHF deck of a molecule, its output and punched vectors (DIR/rhf.*), and an RHF gradient deck.
rhf_setup() {  # DIR MOLFILE NAME
  korvid_deck "$2" "$3 RHF" default huckel "" 100 | sed 's/\$SCF NCONV=8/$SCF NCONV=10/; s/\$CONTRL /$CONTRL NPRINT=7 /' \
    >"$1/rhf.inp"
  korvid "$1" rhf 1
  mv "$1/rhf.np1.out" "$1/rhf.out"
  sed 's/RUNTYP=ENERGY/RUNTYP=GRADIENT/' "$1/rhf.inp" >"$1/rhfgrad.inp"
}

benzene() {
  local dir=$work/benzene mol=$bench_molecules/benzene.xyz; mkdir -p "$dir"
  rhf_setup "$dir" "$mol" benzene
  local nbf order nocc=21
  nbf=$(korvid_nbf "$dir/rhf.out")
  order=$(pi_order "$dir/rhf.out" "$nocc" "$nbf") || { echo "benzene: no pi orbitals"; return; }
  { echo " \$CONTRL SCFTYP=MCSCF RUNTYP=GRADIENT UNITS=BOHR \$END"
    echo " \$SYSTEM MWORDS=100 \$END"
    echo " \$MCSCF ACURCY=1.0E-6 \$END"
    echo " \$DET NCORE=18 NACT=6 NELS=6 \$END"
    echo " \$GUESS GUESS=MOREAD NORB=$nbf NORDER=1"
    echo "$order" | tr "," "\n" |
      awk '{a[NR] = $1} END {for (i = 1; i <= NR; i += 10) {s = ""
             for (j = i; j < i + 10 && j <= NR; j++) s = s a[j] (j < NR ? "," : "")
             print (i == 1 ? "   IORDER(1)=" : "   ") s}}'
    echo " \$END"
    sed -n '/^ \$BASIS/p; /^ \$DATA/,/^ \$END/p' "$dir/rhf.inp"
    sed -n '/^ \$VEC/,/^ \$END/p' "$dir/rhf.dat"
  } >"$dir/cas.inp"
  local swap
  swap=$(python3 -c "
o=[int(x) for x in '$order'.split(',')]; n=$nocc
cur=list(range(1,len(o)+1)); pairs=[]
for pos in range(n-3, n+3):
    want=o[pos]; at=cur.index(want)
    if at!=pos: pairs += [pos+1, at+1]; cur[pos], cur[at] = cur[at], cur[pos]
print(' '.join(map(str,pairs)))")
  cat >"$dir/cas.nw" <<EON
start cas
permanent_dir $dir
scratch_dir $dir
memory 2000 mb
geometry units bohr noautosym nocenter noautoz
$(mol_atoms "$mol" | awk '{printf "  %s %s %s %s\n", $1, $3, $4, $5}')
end
basis cartesian
  * library 6-31g*
end
scf
  thresh 1e-8
  maxiter 200
end
task scf
mcscf
  active 6
  actelec 6
  multiplicity 1
  thresh 1e-6
  maxiter 200
  vectors input cas.movecs swap $swap output cas.movecs
end
task mcscf gradient
EON
  local np
  for np in 1 4; do
    korvid "$dir" rhfgrad "$np"; korvid "$dir" cas "$np"
    local kt rt nt=- ng=-
    kt=$(korvid_gradient_wall "$dir/cas.np$np.out"); rt=$(korvid_gradient_wall "$dir/rhfgrad.np$np.out")
    if [ "$peers" = 1 ]; then
      (cd "$dir" && env OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 \
         mpirun --bind-to none --oversubscribe -np "$np" nwchem cas.nw >"cas.np$np.nwout" 2>"cas.np$np.nwerr")
      nt=$(nwchem_gradient_wall "$dir/cas.np$np.nwout"); nt=${nt:--}
      ng=$(awk '/ENERGY GRADIENTS/ {g = 1; next} g && NF == 8 && $1 ~ /^[0-9]+$/ {for (k = 6; k <= 8; k++) {v = $k < 0 ? -$k : $k; if (v > m) m = v}}
                g && /^ *$/ && m {print m; exit}' "$dir/cas.np$np.nwout")
    fi
    local kc rc
    kc=$(k2e "$dir/cas.np$np.out"); rc=$(k2e "$dir/rhfgrad.np$np.out")
    printf '%-26s %4s %3s %9s %9s %7s %8s %8s %7s %9s %7s %12s %12s\n' "benzene pi CAS(6,6)" "$nbf" "$np" "${kt:--}" \
      "${rt:--}" "$(ratio "$kt" "$rt")" "${kc:--}" "${rc:--}" "$(ratio "$kc" "$rc")" "$nt" "$(ratio "$kt" "$nt")" \
      "$(kgmax "$dir/cas.np$np.out")" "${ng:--}"
  done
}

ethylene_gvb() {
  local dir=$work/ethylene; mkdir -p "$dir"
  rhf_setup "$dir" "$ethylene" ethylene
  local nbf
  nbf=$(korvid_nbf "$dir/rhf.out")
  { echo " \$CONTRL SCFTYP=GVB RUNTYP=GRADIENT UNITS=BOHR MAXIT=200 \$END"
    echo " \$SYSTEM MWORDS=100 \$END"
    echo " \$SCF NCO=4 NPAIR=4 NCONV=7 DIIS=.TRUE. \$END"
    # Each pair takes an occupied RHF orbital and a virtual one, the highest with the lowest.
    echo " \$GUESS GUESS=MOREAD NORB=$nbf NORDER=1 IORDER(5)=8,9,7,10,6,11,5,12 \$END"
    sed -n '/^ \$BASIS/p; /^ \$DATA/,/^ \$END/p' "$dir/rhf.inp"
    sed -n '/^ \$VEC/,/^ \$END/p' "$dir/rhf.dat"
  } >"$dir/gvb.inp"
  local np
  for np in 1 4; do
    korvid "$dir" rhfgrad "$np"; korvid "$dir" gvb "$np"
    local kt rt
    kt=$(korvid_gradient_wall "$dir/gvb.np$np.out"); rt=$(korvid_gradient_wall "$dir/rhfgrad.np$np.out")
    local kc rc
    kc=$(k2e "$dir/gvb.np$np.out"); rc=$(k2e "$dir/rhfgrad.np$np.out")
    printf '%-26s %4s %3s %9s %9s %7s %8s %8s %7s %9s %7s %12s %12s\n' "ethylene GVB 4 pairs" "$nbf" "$np" "${kt:--}" \
      "${rt:--}" "$(ratio "$kt" "$rt")" "${kc:--}" "${rc:--}" "$(ratio "$kc" "$rc")" - - "$(kgmax "$dir/gvb.np$np.out")" -
  done
}

benzene
ethylene_gvb
