#!/usr/bin/env bash
# ffield.sh [--build DIR] [--keep DIR] [--procs LIST]: the full-tensor finite-field run (37 RHF
# wave functions, fields of 0.001 a.u.) of water and benzene with 6-31G(d), korvid at each process
# count of LIST (default "1 4") beside psi4 1.3.2 doing the same 37 SCFs (perturb_h with dipole
# fields, scf_type pk, every field restarted from the field-free orbitals) on as many threads.
# Prints wall seconds of each and the ratio korvid / psi4 (below 1 korvid is ahead). korvid runs
# with KORVID_END_PAUSE=0 (no closing pause): the compute time is what is compared.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
source "$here/bench_common.sh"
build=$root/build keep="" procs="1 4"
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep|--procs) bench_option "$@"; shift "$took";;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
bench_workdir "$keep"
psi4_python=/usr/bin/python3
psi4_path=/usr/lib/x86_64-linux-gnu
PYTHONPATH=$psi4_path $psi4_python -c 'import psi4' 2>/dev/null || { echo "psi4 is not installed (apt-get install psi4)" >&2; exit 2; }
cd "$work" || exit 2
mol_atoms() { grep -v '^#' "$1" | grep -v '^[[:space:]]*$'; }
for mol in water benzene; do
  {
    echo " \$CONTRL SCFTYP=RHF RUNTYP=FFIELD UNITS=BOHR NPRINT=-5 \$END"
    echo " \$SYSTEM MWORDS=100 \$END"
    echo " \$BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 \$END"
    echo " \$SCF NCONV=8 \$END"
    echo " \$DATA"
    echo "$mol"
    echo "C1"
    mol_atoms "$here/molecules/$mol.xyz" | awk '{printf "%s %s.0 %s %s %s\n", $1, $2, $3, $4, $5}'
    echo " \$END"
  } >"$mol.inp"
  cat >"$mol.py" <<PY
import os, shutil, sys, psi4
psi4.set_memory('2 GB'); psi4.core.set_num_threads(int(sys.argv[1]))
psi4.core.set_output_file('$mol.psi4.out', False)
mol = psi4.geometry("""
units bohr
symmetry c1
no_reorient
no_com
$(mol_atoms "$here/molecules/$mol.xyz" | awk '{printf "%s %s %s %s\n", $1, $3, $4, $5}')
""")
psi4.set_options({'basis': '6-31G*', 'puream': False, 'scf_type': 'pk', 'd_convergence': 1e-8, 'e_convergence': 1e-10})
psi4.energy('scf')
saved = os.path.join(psi4.core.IOManager.shared_object().get_default_path(), psi4.core.get_writer_file_prefix(mol.name()) + '.180.npy')
shutil.copy(saved, 'fieldfree.npy')
h = 0.001
steps = [h, -h, 2 * h, -2 * h]
fields = []
for a in range(3):
    for s in steps:
        f = [0.0, 0.0, 0.0]; f[a] = s; fields.append(f)
plane = [(-h, h), (h, h), (h, -h), (-h, -h), (-2 * h, -2 * h), (-2 * h, 2 * h), (2 * h, 2 * h), (2 * h, -2 * h)]
for j, k in ((0, 1), (0, 2), (1, 2)):
    for p, q in plane:
        f = [0.0, 0.0, 0.0]; f[j] = p; f[k] = q; fields.append(f)
psi4.set_options({'guess': 'read', 'perturb_h': True, 'perturb_with': 'dipole'})
for f in fields:
    shutil.copy('fieldfree.npy', saved)
    psi4.set_options({'perturb_dipole': f})
    psi4.energy('scf')
print(len(fields) + 1, 'SCFs')
PY
done
printf '%-8s %5s %10s %10s %7s\n' molecule procs korvid_s psi4_s ratio
for mol in water benzene; do
  for np in $procs; do
    t0=$(date +%s.%N)
    KORVID_NO_BUILD=1 KORVID_BUILD=$build KORVID_END_PAUSE=0 "$root/korvid-run" "$mol.inp" "$np" >"$mol.$np.log" 2>&1 ||
      { echo "korvid failed on $mol at $np"; tail "$mol.$np.log"; }
    t1=$(date +%s.%N)
    PYTHONPATH=$psi4_path OMP_NUM_THREADS=$np $psi4_python "$mol.py" "$np" >"$mol.$np.psi4.log" 2>&1 ||
      { echo "psi4 failed on $mol"; tail "$mol.$np.psi4.log"; }
    t2=$(date +%s.%N)
    k=$(echo "$t1 - $t0" | bc); p=$(echo "$t2 - $t1" | bc)
    printf '%-8s %5d %10.2f %10.2f %7.2f\n' "$mol" "$np" "$k" "$p" "$(echo "$k / $p" | bc -l)"
  done
done
