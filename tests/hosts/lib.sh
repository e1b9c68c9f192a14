# Test hosts made of Linux network namespaces, sourced by the tests that run korvid across hosts.
#
#   hosts_up N       makes N hosts kvNNhK (K = 1..N) on a bridge of their own, each with one
#                    address (HOST_ADDR[K]) and its own sshd that takes only this run's key;
#                    exports PXJ_SSH_CONFIG for the launcher
#   on_host K CMD    runs CMD inside host K
#   host_procs K     process ids inside host K
#   host_refuses K   makes host K's sshd refuse this run's key from now on
#   hosts_down       ends every process of the hosts, removes them, the bridge and the keys
#
# The bridge lives in a namespace of its own, so no packet of the hosts touches this machine's
# own interfaces. hosts_up installs a trap that calls hosts_down however the script ends. It needs
# root; where a namespace, a veth pair or sshd cannot be made it stops with a message naming
# what is missing.

HOSTS_N=0
HOSTS_ID=""
HOSTS_DIR=""
declare -a HOST_NS HOST_ADDR HOST_SSHD

hosts_fail() {
  echo "hosts: $*" >&2
  exit 1
}

hosts_need() {
  [ "$(id -u)" = 0 ] || hosts_fail "the test hosts need root (network namespaces, sshd)"
  local t
  for t in ip sshd ssh ssh-keygen nft pgrep; do
    command -v "$t" >/dev/null 2>&1 || [ -x "/usr/sbin/$t" ] ||
      hosts_fail "$t is missing (Debian packages iproute2, openssh-server, openssh-client, nftables, procps)"
  done
}

# A subnet number no other test-host set of this machine holds: 10.77.ID.0/24.
hosts_claim_id() {
  local id
  for id in $(seq $((($$ % 200) + 20)) 250) $(seq 20 250); do
    if mkdir "/tmp/korvid-hosts-$id.lock" 2>/dev/null; then
      HOSTS_ID=$id
      return 0
    fi
  done
  hosts_fail "no free subnet for the test hosts (/tmp/korvid-hosts-*.lock)"
}

hosts_up() {
  local n=$1 k sw
  hosts_need
  hosts_claim_id
  HOSTS_N=$n
  HOSTS_DIR=$(mktemp -d "${TMPDIR:-/tmp}/korvid-hosts.XXXXXX")
  chmod 700 "$HOSTS_DIR"
  trap hosts_down EXIT
  trap 'exit 130' INT TERM HUP
  sw=kv${HOSTS_ID}sw
  ip netns add "$sw" || hosts_fail "cannot make a network namespace (ip netns add)"
  ip -n "$sw" link add kvbr type bridge || hosts_fail "cannot make a bridge"
  ip -n "$sw" link set kvbr up
  ssh-keygen -q -t ed25519 -N "" -f "$HOSTS_DIR/id" >/dev/null || hosts_fail "ssh-keygen failed"
  : >"$HOSTS_DIR/known_hosts"
  mkdir -p /run/sshd
  chmod 755 /run/sshd
  for k in $(seq 1 "$n"); do
    HOST_NS[$k]=kv${HOSTS_ID}h$k
    HOST_ADDR[$k]=10.77.$HOSTS_ID.$((10 + k))
    ip netns add "${HOST_NS[$k]}" || hosts_fail "cannot make namespace ${HOST_NS[$k]}"
    ip link add "kv${HOSTS_ID}h${k}a" netns "${HOST_NS[$k]}" type veth peer name "kv${HOSTS_ID}h${k}b" netns "$sw" ||
      hosts_fail "cannot make a veth pair"
    ip -n "$sw" link set "kv${HOSTS_ID}h${k}b" master kvbr up
    ip -n "${HOST_NS[$k]}" link set lo up
    ip -n "${HOST_NS[$k]}" addr add "${HOST_ADDR[$k]}/24" dev "kv${HOSTS_ID}h${k}a"
    ip -n "${HOST_NS[$k]}" link set "kv${HOSTS_ID}h${k}a" up
    ssh-keygen -q -t ed25519 -N "" -f "$HOSTS_DIR/host$k" >/dev/null
    cp "$HOSTS_DIR/id.pub" "$HOSTS_DIR/authorized_keys$k"
    echo "${HOST_ADDR[$k]} $(cut -d' ' -f1,2 "$HOSTS_DIR/host$k.pub")" >>"$HOSTS_DIR/known_hosts"
    cat >"$HOSTS_DIR/sshd$k.conf" <<EOF
ListenAddress ${HOST_ADDR[$k]}
Port 22
HostKey $HOSTS_DIR/host$k
AuthorizedKeysFile $HOSTS_DIR/authorized_keys$k
PidFile $HOSTS_DIR/sshd$k.pid
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
X11Forwarding no
AllowTcpForwarding no
PermitUserEnvironment no
AcceptEnv OPENBLAS_*
ClientAliveInterval 2
ClientAliveCountMax 3
LogLevel ERROR
EOF
    ip netns exec "${HOST_NS[$k]}" /usr/sbin/sshd -f "$HOSTS_DIR/sshd$k.conf" -E "$HOSTS_DIR/sshd$k.log" ||
      hosts_fail "sshd did not start on host $k: $(cat "$HOSTS_DIR/sshd$k.log" 2>/dev/null)"
    HOST_SSHD[$k]=$(cat "$HOSTS_DIR/sshd$k.pid" 2>/dev/null)
  done
  # The hosts share this machine's BLAS settings (OPENBLAS_CORETYPE and the like, which a machine
  # may set where the library's own choice of kernel is unsafe), as the nodes of one cluster share
  # their login environment: with processes on another host left to another kernel, the conventional
  # water SCF on two hosts diverged from its second iteration.
  cat >"$HOSTS_DIR/ssh_config" <<EOF
Host 10.77.$HOSTS_ID.*
  User root
  IdentityFile $HOSTS_DIR/id
  IdentitiesOnly yes
  UserKnownHostsFile $HOSTS_DIR/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  BatchMode yes
  SendEnv OPENBLAS_*
  LogLevel ERROR
EOF
  export PXJ_SSH_CONFIG=$HOSTS_DIR/ssh_config
  # Every host must reach every other one's sshd before a run starts.
  for k in $(seq 1 "$n"); do
    local tries=0
    until on_host 1 ssh -F "$PXJ_SSH_CONFIG" "${HOST_ADDR[$k]}" true 2>/dev/null; do
      tries=$((tries + 1))
      [ $tries -lt 50 ] || hosts_fail "host 1 cannot log in to host $k"
      sleep 0.1
    done
  done
}

host_refuses() { : >"$HOSTS_DIR/authorized_keys$1"; }

on_host() {
  local k=$1
  shift
  ip netns exec "${HOST_NS[$k]}" "$@"
}

host_procs() { ip netns pids "${HOST_NS[$1]}" 2>/dev/null; }

# Process ids of korvid processes inside host K.
host_korvid() {
  local p
  for p in $(host_procs "$1"); do
    [ "$(cat "/proc/$p/comm" 2>/dev/null)" = korvid ] && echo "$p"
  done
}

hosts_down() {
  local k p
  [ -n "$HOSTS_ID" ] || return 0
  for k in $(seq 1 "$HOSTS_N"); do
    for p in $(host_procs "$k"); do kill -KILL "$p" 2>/dev/null; done
  done
  for k in $(seq 1 "$HOSTS_N"); do ip netns del "${HOST_NS[$k]}" 2>/dev/null; done
  ip netns del "kv${HOSTS_ID}sw" 2>/dev/null
  rm -rf "$HOSTS_DIR"
  rmdir "/tmp/korvid-hosts-$HOSTS_ID.lock" 2>/dev/null
  HOSTS_ID=""
}
