#!/usr/bin/env bash
# neo_gradient.sh ROOT BUILD: the analytic NEO-HF gradient against central differences (step
# 1e-3 bohr) of korvid's own NEO-HF energies, every Cartesian component to 1e-6 hartree/bohr:
#  - hf:    HF, quantum H (DZSNB, DIAGZN), H moved off the axis so that every component counts;
#  - water: water with both protons quantum (DZSPNB, RONHF): the nucleus-nucleus term;
#  - ohu, ohr: the OH radical with a quantum H, UHF and ROHF electrons (the attraction of the
#    beta electrons), H off the axis;
# each gradient sums to zero over the atoms in every direction (1e-9); water in C2v gives the C1
# gradient (1e-9) and four processes the one-process one (1e-10).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
. "$root/tests/decks/lib/zrf.sh"
deck_scratch neograd
fail=0
decks=$root/tests/decks

# case NAME SOURCE-DECK SED-SCRIPT ATOMS
cases=(
  "hf|neo_hf_diagzn|s/^H 1.0 0.0 0.0 1.7328795/H 1.0 0.21 -0.13 1.7328795/|2"
  "water|neo_h2o_ronhf||3"
  "ohu|neo_oh_uhf|s/^H 1.0 0.0 0.0 1.8324/H 1.0 0.3 0.2 1.8324/|2"
  "ohr|neo_oh_rohf|s/^H 1.0 0.0 0.0 1.8324/H 1.0 0.3 0.2 1.8324/|2"
)
# displace FILE ATOM COMPONENT STEP: the atom's card of $DATA moved (atoms counted from 1).
displace() {
  awk -v at="$2" -v k="$3" -v h="$4" '
    /^ *\$DATA/ { d = 1 } /^ *\$END/ && d { d = 0 }
    d && NF == 5 && $1 ~ /^[A-Z][A-Za-z]*$/ && $2 ~ /^[0-9]+\.[0-9]*$/ {
      n++; if (n == at) { $(3 + k) = sprintf("%.10f", $(3 + k) + h) } }
    { print }' "$1"
}
names=()
for c in "${cases[@]}"; do
  IFS='|' read -r name src script natom <<<"$c"
  sed -e 's/RUNTYP=ENERGY/RUNTYP=GRADIENT/' ${script:+-e "$script"} "$decks/$src.inp" >"$name.inp"
  grep -q "RUNTYP=GRADIENT" "$name.inp" || { echo "FAIL: $name: no gradient deck"; fail=1; }
  [ -z "$script" ] || ! cmp -s "$name.inp" <(sed 's/RUNTYP=ENERGY/RUNTYP=GRADIENT/' "$decks/$src.inp") ||
    { echo "FAIL: $name: the geometry was not moved"; fail=1; }
  names+=("$name")
  for a in $(seq 1 "$natom"); do
    for k in 0 1 2; do
      for s in p m; do
        h=0.001; [ $s = m ] && h=-0.001
        displace "$name.inp" "$a" "$k" "$h" | sed 's/RUNTYP=GRADIENT/RUNTYP=ENERGY/' >"$name$a$k$s.inp"
        names+=("$name$a$k$s")
      done
    done
  done
done
sed 's/RUNTYP=ENERGY/RUNTYP=GRADIENT/' "$decks/neo_h2o_c2v.inp" >c2v.inp
cp water.inp water_np4.inp
run() { deck_run "$1" "${2:-1}" "SCF IS UNCONVERGED\|NaN" "ERROR|NOT AVAILABLE|UNCONVERGED" "did not run"; }
runs "${names[@]}" c2v
run water_np4 4

grad() { awk '/^ \$GRAD/ { g = 1; getline; next } g && /\$END/ { exit } g { print $3; print $4; print $5 }' "$1.dat"; }
energy() { awk '/FINAL [A-Z]+ ENERGY IS/ { e = $5 } END { print e }' "$1.out"; }
for c in "${cases[@]}"; do
  IFS='|' read -r name src script natom <<<"$c"
  mapfile -t g < <(grad "$name")
  check "$name: a component per atom and direction" "a == b" "${#g[@]}" "$((3 * natom))"
  for n in $(seq 0 $((3 * natom - 1))); do
    a=$((n / 3 + 1)) k=$((n % 3))
    fd=$(awk -v p="$(energy $name$a${k}p)" -v m="$(energy $name$a${k}m)" 'BEGIN { printf "%.10f", (p - m) / 0.002 }')
    check "$name: atom $a direction $k against central differences" "(a - b) < 1e-6 && (a - b) > -1e-6" "${g[$n]}" "$fd"
  done
  for k in 0 1 2; do
    s=$(for a in $(seq 0 $((natom - 1))); do echo "${g[$((3 * a + k))]}"; done | awk '{ s += $1 } END { printf "%.12e", s }')
    check "$name: direction $k sums to zero" "a < 1e-9 && a > -1e-9" "$s"
  done
done
# The C2v deck lists the atom at -y first: its rows 2 and 3 are those of C1 with y reversed.
mapfile -t w < <(grad water)
mapfile -t s < <(grad c2v)
mapfile -t p < <(grad water_np4)
check "nine components in each water gradient" "a == 9 && b == 9 && c == 9" "${#w[@]}" "${#s[@]}" "${#p[@]}"
perm=(0 1 2 6 7 8 3 4 5)
for n in $(seq 0 8); do
  check "four processes: component $n" "(a - b) < 1e-10 && (a - b) > -1e-10" "${p[$n]}" "${w[$n]}"
  check "C2v: component $n" "(a - b) < 1e-9 && (a - b) > -1e-9" "${s[${perm[$n]}]}" "${w[$n]}"
done
check "the water gradient is not zero" "a > 1e-2 || a < -1e-2" "${w[2]}"
exit $fail
