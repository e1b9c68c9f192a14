# The solvent-gradient checks of the PCM deck scripts: decks of a molecule in C1, the gradient and
# energy of a run, and central differences (step 0.001 bohr) of the energies in solvent. Sourced
# after lib/deck.sh and lib/pcm.sh; the checks set fail=1 on a failure. deck takes SCFTYP from the
# environment (RHF where it is not set).

deck() {  # deck NAME RUNTYP "SCF/DFT WORDS" "PCM WORDS" "FURTHER GROUPS" ATOM-LINES...
  local name=$1 runtyp=$2 words=$3 pcm=$4 groups=$5
  shift 5
  {
    echo " \$CONTRL SCFTYP=${SCFTYP:-RHF} RUNTYP=$runtyp UNITS=BOHR $words \$END"
    echo " \$BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 \$END"
    echo " \$SCF NCONV=10 \$END"
    echo " \$PCM $pcm \$END"
    echo " \$PCMITR THRES=1.0E-10 \$END"
    [ -n "$groups" ] && echo "$groups"
    echo " \$DATA"
    echo "PCM GRADIENT $name"
    echo "C1"
    printf '%s\n' "$@"
    echo " \$END"
  } >"$name.inp"
}
# The nine gradient components, atom by atom, of the last gradient print.
grad() {
  awk '/GRADIENT OF THE ENERGY/ { n = 0; delete g; on = 1; next }
       on && /^ +[0-9]+ [A-Z]+ +-?[0-9.]+ +-?[0-9.]+ +-?[0-9.]+ *$/ { g[++n] = $3; g[++n] = $4; g[++n] = $5 }
       on && /MAXIMUM GRADIENT/ { on = 0 }
       END { for (i = 1; i <= n; ++i) print g[i] }' "$1.out"
}
energy() { awk '/FINAL .* ENERGY IS/ { e = $5 } END { print e }' "$1.out"; }
compare() {  # compare WHAT TOL FILE-A FILE-B [COUNT]: every line of A against B
  local what=$1 tol=$2 count=${5:-9}
  if [ "$(wc -l <"$3")" -ne "$count" ] || [ "$(wc -l <"$4")" -ne "$count" ]; then
    echo "FAIL: $what: missing gradient components"; fail=1; return
  fi
  paste "$3" "$4" | awk -v t="$tol" -v w="$what" '{ d = $1 - $2; if (d < 0) d = -d; if (d > m) m = d; if (d > t) bad = 1 }
    END { printf "%-66s max diff %.1e\n", w, m; exit bad }' || { echo "FAIL: $what"; fail=1; }
}
sums_zero() {  # sums_zero NAME [COUNT]
  grad "$1" | awk -v w="$1" -v c="${2:-9}" '{ s[(NR - 1) % 3] += $1 } END {
    m = 0; for (k = 0; k < 3; ++k) { d = s[k] < 0 ? -s[k] : s[k]; if (d > m) m = d }
    printf "%-66s max sum %.1e\n", w ": sum over the atoms", m; exit (NR == c && m <= 1e-6) ? 0 : 1 }' ||
    { echo "FAIL: $1: the gradient does not sum to zero"; fail=1; }
}
# Central differences of the energy in solvent for every coordinate of the atoms given. The first
# atom is not displaced: the energy does not change when the whole molecule (cavity and all) moves,
# so its differences are minus the sum of the other atoms'. That invariance is checked on its own:
# the energy of the molecule moved by T = (0.37, -0.23, 0.51) bohr differs from the energy where it
# stands by at most 1e-6 hartree per bohr of |T| (two runs in place of six). With fdiff_fixed=1 the
# cavity stays where it was given: then only the other atoms' lines are printed.
fdiff() {  # fdiff NAME "SCF/DFT WORDS" "PCM WORDS" "FURTHER GROUPS" ATOM-LINES... > NAME.fd
  local name=$1 words=$2 pcm=$3 groups=$4
  shift 4
  local atoms=("$@") a c s b names=() lines=() last=$(($# - 1)) t=(0.37 -0.23 0.51)
  # fdiff_move A C S: the atom lines with atom A moved by +-0.001 along C (S = p or m), or every atom by T
  # (S = t), or none (S = 0).
  fdiff_move() {
    local b lab z x y zz
    for b in $(seq 0 $last); do
      read -r lab z x y zz <<<"${atoms[$b]}"
      local v=("$x" "$y" "$zz") k
      if [ "$3" = t ]; then
        for k in 0 1 2; do v[$k]=$(awk -v x="${v[$k]}" -v d="${t[$k]}" 'BEGIN { printf "%.12f", x + d }'); done
      elif [ "$b" = "$1" ] && [ "$3" != 0 ]; then
        v[$2]=$(awk -v x="${v[$2]}" -v s="$3" 'BEGIN { printf "%.12f", s == "p" ? x + 0.001 : x - 0.001 }')
      fi
      echo "$lab $z ${v[0]} ${v[1]} ${v[2]}"
    done
  }
  local kinds=(0 t)
  [ "${fdiff_fixed:-0}" = 1 ] && kinds=()
  for s in "${kinds[@]}"; do
    mapfile -t lines < <(fdiff_move -1 0 "$s")
    deck "$name$s" ENERGY "$words" "$pcm MODPAR=2" "$groups" "${lines[@]}"
    names+=("$name$s")
  done
  for a in $(seq 1 $last); do for c in 0 1 2; do for s in p m; do
    mapfile -t lines < <(fdiff_move "$a" "$c" "$s")
    deck "$name$a$c$s" ENERGY "$words" "$pcm MODPAR=2" "$groups" "${lines[@]}"
    names+=("$name$a$c$s")
  done; done; done
  printf '%s\n' "${names[@]}" | xargs -P 6 -I{} sh -c '"$0" {}.inp 1 >{}.out 2>&1' "$root/korvid-run"
  if [ ${#kinds[@]} -gt 0 ]; then
    awk -v a="$(energy "${name}0")" -v b="$(energy "${name}t")" -v w="$name" 'BEGIN { d = a - b; if (d < 0) d = -d
      d /= sqrt(0.37 * 0.37 + 0.23 * 0.23 + 0.51 * 0.51)
      printf "%-66s %.1e\n", w ": energy moved by T less unmoved, per bohr", d > "/dev/stderr"
      exit (a != "" && b != "" && d <= 1e-6) ? 0 : 1 }' ||
      { echo "FAIL: $name: the energy changes when the molecule moves as a whole" >&2; fail=1; }
  fi
  local fd=() ep em
  for a in $(seq 1 $last); do for c in 0 1 2; do
    ep=$(energy "$name$a${c}p") em=$(energy "$name$a${c}m")
    [ -n "$ep" ] && [ -n "$em" ] && fd+=("$(awk -v p="$ep" -v m="$em" 'BEGIN { printf "%.9f", (p - m) / 0.002 }')")
  done; done
  [ ${#fd[@]} -eq $((3 * last)) ] || return 0
  if [ ${#kinds[@]} -gt 0 ]; then
    for c in 0 1 2; do
      printf '%s\n' "${fd[@]}" | awk -v c=$c '(NR - 1) % 3 == c { s -= $1 } END { printf "%.9f\n", s }'
    done
  fi
  printf '%s\n' "${fd[@]}"
}
