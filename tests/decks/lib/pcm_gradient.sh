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
# Central differences of the energy in solvent for every coordinate of the atoms given.
fdiff() {  # fdiff NAME "SCF/DFT WORDS" "PCM WORDS" "FURTHER GROUPS" ATOM-LINES... > NAME.fd
  local name=$1 words=$2 pcm=$3 groups=$4
  shift 4
  local atoms=("$@") a c s b names=() last=$(($# - 1))
  for a in $(seq 0 $last); do for c in 0 1 2; do for s in p m; do
    local lines=()
    for b in $(seq 0 $last); do
      read -r lab z x y zz <<<"${atoms[$b]}"
      local v=("$x" "$y" "$zz")
      [ "$b" = "$a" ] && v[$c]=$(awk -v x="${v[$c]}" -v s=$s 'BEGIN { printf "%.12f", s == "p" ? x + 0.001 : x - 0.001 }')
      lines+=("$lab $z ${v[0]} ${v[1]} ${v[2]}")
    done
    deck "$name$a$c$s" ENERGY "$words" "$pcm MODPAR=2" "$groups" "${lines[@]}"
    names+=("$name$a$c$s")
  done; done; done
  printf '%s\n' "${names[@]}" | xargs -P 6 -I{} sh -c '"$0" {}.inp 1 >{}.out 2>&1' "$root/korvid-run"
  for a in $(seq 0 $last); do for c in 0 1 2; do
    local ep em
    ep=$(energy "$name$a${c}p") em=$(energy "$name$a${c}m")
    [ -n "$ep" ] && [ -n "$em" ] && awk -v p="$ep" -v m="$em" 'BEGIN { printf "%.9f\n", (p - m) / 0.002 }'
  done; done
}
