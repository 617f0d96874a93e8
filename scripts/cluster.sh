#!/usr/bin/env bash
# Three MariaDB Galera nodes and HAProxy in front of them, all on 127.0.0.1, in one
# folder and with no system service. Each node is a db.sh folder (DIR/node1..3); the
# first node to start creates the schema, accounts and demo content, which reach the
# others by state transfer. DIR/credentials.env names HAProxy's port as the one address.
#
#   cluster.sh start DIR [N]    the whole cluster (or node N alone, joining the others)
#   cluster.sh stop DIR [N]     the whole cluster (or node N alone)
#   cluster.sh status DIR       each node's cluster state and HAProxy's view; 0 when all serve
#   cluster.sh proxy DIR        HAProxy started again with a fresh configuration (QUILLON_PROXY_BALANCE)
#
# HAProxy sends sessions to one Synced node at a time (the others wait as its replacements),
# judged by a check on each node (cluster-node-check.sh, over HTTP); QUILLON_PROXY_BALANCE=spread
# spreads them over every Synced node instead. QUILLON_GCACHE_SIZE sizes each node's write-set
# cache (how long a node may be away and still catch up incrementally).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
db="$here/db.sh"
# shellcheck source=db-common.sh
. "$here/db-common.sh"
# shellcheck source=server-sizing.sh
. "$here/server-sizing.sh"

die() { echo "cluster.sh: $*" >&2; exit 1; }

[ $# -ge 2 ] || die "usage: cluster.sh start|stop|status|proxy DIR [NODE]"
cmd=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
only=${3:-}
case "$only" in ""|1|2|3) ;; *) die "node must be 1, 2 or 3" ;; esac
nodes=(1 2 3)
provider=/usr/lib/galera/libgalera_smm.so
ports="$dir/ports.env"
secrets="$dir/cluster.env"
creds="$dir/credentials.env"
proxy_cfg="$dir/haproxy.cfg"
proxy_pid="$dir/haproxy.pid"
proxy_sock="$dir/haproxy.sock"
check_cnf="$dir/check.cnf"
# Joining by state transfer copies the whole data folder; a loaded machine needs time.
export QUILLON_DB_START_SECONDS=${QUILLON_DB_START_SECONDS:-600}

node_dir() { echo "$dir/node$1"; }
node_running() { [ -f "$(node_dir "$1")/mariadbd.pid" ] && kill -0 "$(cat "$(node_dir "$1")/mariadbd.pid")" 2>/dev/null; }
node_sql() { local n=$1; shift; bash "$db" sql "$(node_dir "$n")" --batch --skip-column-names "$@"; }
node_status() { node_sql "$1" -e "SHOW GLOBAL STATUS LIKE '$2'" 2>/dev/null | cut -f2; }
proxy_running() { [ -f "$proxy_pid" ] && kill -0 "$(cat "$proxy_pid")" 2>/dev/null; }
running_nodes() { local n; for n in "${nodes[@]}"; do node_running "$n" && echo "$n"; done; true; }

# Ports are chosen once and kept, so a node that comes back is where HAProxy expects it.
choose_ports() {
    [ -f "$ports" ] && return 0
    local taken=() p n kind
    for n in "${nodes[@]}"; do
        for kind in SQL GCOMM IST SST; do
            p=$(random_free_port "${taken[@]}") || die "no free port found"
            taken+=("$p")
            echo "${kind}_$n=$p"
        done
    done >"$ports.tmp"
    p=$(random_free_port "${taken[@]}") || die "no free port found"
    echo "PROXY=$p" >>"$ports.tmp"
    mv "$ports.tmp" "$ports"
}
port() {
    local p
    p=$(sed -n "s/^$1=//p" "$ports")
    if [ -z "$p" ]; then
        # Folders made before a port of this kind existed get one now, kept like the others.
        # shellcheck disable=SC2046
        p=$(random_free_port $(cut -d= -f2 "$ports")) || die "no free port found"
        echo "$1=$p" >>"$ports"
    fi
    echo "$p"
}

node_options() {   # node_options N bootstrap|join
    local n=$1 address=gcomm:// m
    if [ "$2" = join ]; then
        for m in "${nodes[@]}"; do address+="127.0.0.1:$(port "GCOMM_$m"),"; done
        address=${address%,}
    fi
    cat <<CNF
[mysqld]
wsrep_on = ON
wsrep_provider = $provider
wsrep_cluster_name = quillon
wsrep_node_name = node$n
wsrep_cluster_address = $address
wsrep_node_address = 127.0.0.1:$(port "GCOMM_$n")
# Timeouts for a LAN: a node that stops answering is suspected after 1.5 s and out of the
# cluster (writes flow again) within about 2 s, instead of the default 5 s suspicion and up to 15 s.
# The price: a node that stalls longer than that (a saturated link, a long pause of the
# machine) is evicted and must rejoin. The write-set cache lets a node that was away catch up
# by incremental transfer; gcache.recover keeps it usable across a crash of its own node.
wsrep_provider_options = "gmcast.listen_addr=tcp://127.0.0.1:$(port "GCOMM_$n");ist.recv_addr=127.0.0.1:$(port "IST_$n");gcache.size=${QUILLON_GCACHE_SIZE:-128M};gcache.recover=yes;evs.keepalive_period=PT0.3S;evs.inactive_check_period=PT0.3S;evs.suspect_timeout=PT1.5S;evs.inactive_timeout=PT3S;evs.install_timeout=PT3S;evs.join_retrans_period=PT0.3S"
wsrep_sst_method = mariabackup
wsrep_sst_receive_address = 127.0.0.1:$(port "SST_$n")
binlog_format = ROW
innodb_autoinc_lock_mode = 2
# Staff accounts sign in with this plugin. The table INSTALL PLUGIN writes is not replicated,
# so every node loads it itself, a node that joined by transfer included.
plugin_load_add = auth_ed25519
innodb_buffer_pool_size = 256M
log_warnings = 1
$(recovered_position "$n")

[sst]
# The helpers' messages go to this node's log, not to a system log.
sst-syslog = -1
sst-log-archive-dir = $(node_dir "$n")/sst-logs
CNF
}

# The state-transfer password is set at run time so it never shows in a process list.
set_sst_auth() {
    # shellcheck disable=SC1090
    . "$secrets"
    node_sql "$1" -e "SET GLOBAL wsrep_sst_auth = 'quillon_sst:$QUILLON_SST_PASSWORD'"
}

wait_synced() {
    local n=$1 state=""
    for _ in $(seq 1 $((2 * QUILLON_DB_START_SECONDS))); do
        state=$(node_status "$n" wsrep_local_state_comment)
        [ "$state" = Synced ] && return 0
        node_running "$n" || break
        sleep 0.5
    done
    # The log's end names the cause (a refused state transfer, a port in use): show it where the run is read.
    tail -40 "$(node_dir "$n")/mariadbd.log" >&2 2>/dev/null || true
    die "node $n did not reach Synced (state '${state}'); see $(node_dir "$n")/mariadbd.log"
}

# A node that crashed left no position in grastate.dat (seqno -1): without one it would join
# from nothing and take a full copy. Its own storage knows the position; read it first, as
# the system's own service start does, so the node asks for the missing writes only.
recover_position() {
    local n=$1 nd state log mariadbd=/usr/sbin/mariadbd userarg=() position
    nd=$(node_dir "$n")
    state="$nd/data/grastate.dat"
    rm -f "$nd/start-position"
    [ -f "$state" ] && [ -d "$nd/data/mysql" ] || return 0
    grep -q '^seqno: *-1' "$state" || return 0
    command -v mariadbd >/dev/null && mariadbd=$(command -v mariadbd)
    [ "$(id -u)" = 0 ] && userarg=(--user=root)
    log="$nd/recover.log"
    node_options "$n" join >"$nd/my.cnf"
    "$mariadbd" --defaults-file="$nd/my.cnf" --datadir="$nd/data" --wsrep-recover --skip-networking \
        --socket="$nd/recover.sock" --pid-file="$nd/recover.pid" --log-error="$log" "${userarg[@]}" >/dev/null 2>&1 || true
    position=$(sed -n 's/.*WSREP: Recovered position: *\([0-9a-f-]*:-\?[0-9]*\).*/\1/p' "$log" | tail -1)
    if [ -n "$position" ] && [ "${position##*:}" != -1 ]; then
        echo "$position" >"$nd/start-position"
        echo "cluster.sh: node $n recovered its position $position"
    fi
}
recovered_position() {
    local f
    f="$(node_dir "$1")/start-position"
    [ -f "$f" ] && echo "wsrep_start_position = $(cat "$f")"
    true
}

start_node() {   # start_node N bootstrap|join
    local n=$1 mode=$2 nd
    nd=$(node_dir "$n")
    if node_running "$n"; then
        echo "cluster.sh: node $n already running"
        return 0
    fi
    mkdir -p "$nd/data"
    port "SQL_$n" >"$nd/port"
    recover_position "$n"
    { server_sizing_cnf; node_options "$n" "$mode"; } >"$nd/my.cnf"   # the node's own settings win
    # A node that stopped half-way through a state transfer leaves its helper's files behind.
    rm -rf "$nd/data/sst_in_progress" "$nd/data/.sst" "$nd/data"/rsync_sst*
    if [ "$mode" = bootstrap ] && [ -f "$nd/data/grastate.dat" ]; then
        # Chosen as the node with the newest state: allow it to form the cluster.
        sed -i 's/^safe_to_bootstrap: 0/safe_to_bootstrap: 1/' "$nd/data/grastate.dat"
    fi
    # One authority and one server certificate for every node: a desktop trusts one CA
    # whichever node HAProxy hands it to.
    bash "$here/make-tls.sh" "$dir/tls" 127.0.0.1 localhost >/dev/null
    mkdir -p "$nd/tls"
    (umask 077; cp -p "$dir/tls/"*.pem "$nd/tls/")
    bash "$db" start "$nd"
    [ "$(cat "$nd/port")" = "$(port "SQL_$n")" ] || die "node $n could not have its port $(port "SQL_$n")"
    wait_synced "$n"
    [ -f "$secrets" ] && set_sst_auth "$n"
    true
}

# The node that stopped last holds every change; its grastate says so.
bootstrap_node() {
    local n best="" best_seqno=-2 seqno
    for n in "${nodes[@]}"; do
        local state
        state="$(node_dir "$n")/data/grastate.dat"
        [ -f "$state" ] || continue
        if grep -q '^safe_to_bootstrap: 1' "$state"; then echo "$n"; return; fi
        seqno=$(sed -n 's/^seqno: *//p' "$state")
        [ "${seqno:--1}" -gt "$best_seqno" ] && { best=$n; best_seqno=${seqno:--1}; }
    done
    echo "${best:-1}"
}

# Created once, on the first node: the schema, database accounts and demo content (db.sh),
# and the account the nodes' state transfers use.
provision() {
    local first=$1
    [ -f "$secrets" ] && return 0
    local pw
    pw=$(secret)
    node_sql "$first" -e "CREATE USER IF NOT EXISTS 'quillon_sst'@'localhost' IDENTIFIED BY '$pw';
        ALTER USER 'quillon_sst'@'localhost' IDENTIFIED BY '$pw';
        GRANT RELOAD, PROCESS, LOCK TABLES, BINLOG MONITOR ON *.* TO 'quillon_sst'@'localhost';"
    node_sql "$first" <"$root/db/demo.sql"
    (umask 077; echo "QUILLON_SST_PASSWORD=$pw" >"$secrets")
    set_sst_auth "$first"
}

# The account the node checks sign in with: it holds no right, the status it reads needs none.
ensure_check_account() {
    local first=$1 pw n
    [ -f "$check_cnf" ] && return 0
    pw=$(secret)
    node_sql "$first" -e "CREATE USER IF NOT EXISTS 'quillon_check'@'localhost' IDENTIFIED BY '$pw';
        ALTER USER 'quillon_check'@'localhost' IDENTIFIED BY '$pw';"
    (umask 077; printf '[client]\nuser = quillon_check\npassword = %s\n' "$pw" >"$check_cnf")
    for n in "${nodes[@]}"; do
        mkdir -p "$(node_dir "$n")"
        (umask 077; { cat "$check_cnf"; echo "socket = $(db_socket "$(node_dir "$n")")"; } >"$(node_dir "$n")/check.cnf")
    done
}

# Each node's check: a watcher keeps the node's state in a file, and answers HAProxy on two
# ports from it: Synced only, and Synced or donor (the last resort).
start_checks() {
    command -v socat >/dev/null || die "socat is not installed (run scripts/install-deps.sh)"
    local n kind p pidfile args state
    for n in "${nodes[@]}"; do
        state="$(node_dir "$n")/check.state"
        pidfile="$dir/WATCH-$n.pid"
        if ! { [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; }; then
            bash "$here/cluster-node-check.sh" watch "$(node_dir "$n")/check.cnf" "$state" </dev/null >/dev/null 2>&1 &
            echo $! >"$pidfile"
        fi
        for kind in CHECK DONOR_CHECK; do
            pidfile="$dir/$kind-$n.pid"
            [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null && continue
            p=$(port "${kind}_$n")
            args=$state
            [ "$kind" = DONOR_CHECK ] && args="--donor-ok $args"
            socat "TCP-LISTEN:$p,bind=127.0.0.1,reuseaddr,fork" "EXEC:bash $here/cluster-node-check.sh answer $args" \
                </dev/null >/dev/null 2>&1 &
            echo $! >"$pidfile"
        done
    done
}

stop_checks() {
    local n kind
    for n in "${nodes[@]}"; do
        for kind in WATCH CHECK DONOR_CHECK; do stop_pidfile "$dir/$kind-$n.pid"; done
    done
}

write_credentials() {
    local first=$1 n
    (
        umask 077
        grep -v '^QUILLON_DB_PORT=\|^QUILLON_DB_SOCKET=' "$(node_dir "$first")/credentials.env"
        echo "QUILLON_DB_PORT=$(port PROXY)"
        for n in "${nodes[@]}"; do echo "QUILLON_NODE${n}_PORT=$(port "SQL_$n")"; done
    ) >"$creds.tmp"
    mv "$creds.tmp" "$creds"
    for n in "${nodes[@]}"; do
        # Every node now takes data and accounts from the cluster, never makes its own.
        mkdir -p "$(node_dir "$n")"
        [ -f "$(node_dir "$n")/credentials.env" ] || cp "$creds" "$(node_dir "$n")/credentials.env"
        chmod 600 "$(node_dir "$n")/credentials.env"
        touch "$(node_dir "$n")/joins-cluster"
    done
}

write_proxy_config() {
    local n
    {
        cat <<CFG
global
    maxconn 2000
    stats socket $proxy_sock mode 600 level admin

defaults
    mode tcp
    timeout connect 3s
    # Console sessions sit idle for hours between cases.
    timeout client 8h
    timeout server 8h
    timeout check 2s
    # A refused connection is tried on another node.
    retries 3
    option redispatch

listen helpdesk
    bind 127.0.0.1:$(port PROXY)
CFG
        if [ "${QUILLON_PROXY_BALANCE:-single}" = spread ]; then
            echo "    balance leastconn"
        else
            cat <<CFG
    # One node takes every session, the others wait as its replacements: writes through
    # different nodes would fail one another's certification on the same count rows. The
    # first node to serve keeps the sessions until it fails, even after another comes back.
    balance first
    stick-table type integer size 1 nopurge
    stick on int(1)
CFG
        fi
        cat <<CFG
    # Each node's own check says whether it is Synced, ready and in the working part of the
    # cluster (cluster-node-check.sh): a node still joining or catching up after a pause, a
    # donor and a desynced node are out. Donors are the last resort, when nothing else serves.
    option httpchk
    http-check send meth GET uri /
    http-check expect status 200
    # A node out of service is found within about a second and its sessions are closed, so
    # the programs open new ones through here on a node that serves; a Synced node back in
    # service ends the sessions on a last-resort donor.
    default-server inter 500ms fastinter 250ms downinter 1s fall 2 rise 2 on-marked-down shutdown-sessions on-marked-up shutdown-backup-sessions
CFG
        for n in "${nodes[@]}"; do echo "    server node$n 127.0.0.1:$(port "SQL_$n") check port $(port "CHECK_$n")"; done
        for n in "${nodes[@]}"; do
            echo "    server node$n-donor 127.0.0.1:$(port "SQL_$n") check port $(port "DONOR_CHECK_$n") inter 2s backup"
        done
    } >"$proxy_cfg"
}

start_proxy() {
    command -v haproxy >/dev/null || die "haproxy is not installed (run scripts/install-deps.sh)"
    proxy_running && return 0
    write_proxy_config
    haproxy -c -q -f "$proxy_cfg" || die "haproxy rejected $proxy_cfg"
    haproxy -D -f "$proxy_cfg" -p "$proxy_pid"
    for _ in $(seq 1 40); do port_in_use "$(port PROXY)" && return 0; sleep 0.25; done
    die "haproxy did not listen on 127.0.0.1:$(port PROXY)"
}

stop_proxy() {
    stop_pidfile "$proxy_pid"
    rm -f "$proxy_sock"
}

start() {
    command -v mariabackup >/dev/null || die "mariabackup is not installed (run scripts/install-deps.sh)"
    [ -f "$provider" ] || die "$provider is missing (run scripts/install-deps.sh)"
    choose_ports
    local first n
    if [ -n "$only" ]; then
        if [ -z "$(running_nodes)" ]; then start_node "$only" bootstrap; else start_node "$only" join; fi
        return 0
    fi
    first=$(running_nodes | sed -n 1p)
    if [ -z "$first" ]; then
        first=$(bootstrap_node)
        start_node "$first" bootstrap
        if [ -f "$secrets" ]; then
            # Schema changes made since the cluster was created (db.sh does the same for one server).
            node_sql "$first" <"$root/db/schema.sql"
        fi
    fi
    provision "$first"
    ensure_check_account "$first"
    write_credentials "$first"
    for n in "${nodes[@]}"; do start_node "$n" join; done
    start_checks
    start_proxy
    echo "cluster.sh: cluster of ${#nodes[@]} nodes behind 127.0.0.1:$(port PROXY) (data in $dir)"
}

stop() {
    local n
    if [ -n "$only" ]; then
        bash "$db" stop "$(node_dir "$only")"
        return 0
    fi
    stop_proxy
    stop_checks
    # The node stopped last may start the cluster again on its own: the first one.
    for n in 3 2 1; do [ -d "$(node_dir "$n")" ] && bash "$db" stop "$(node_dir "$n")"; done
    echo "cluster.sh: cluster stopped for $dir"
}

status() {
    [ -f "$ports" ] || die "no cluster in $dir"
    local n ok=0 state size
    for n in "${nodes[@]}"; do
        if node_running "$n"; then
            state=$(node_status "$n" wsrep_local_state_comment)
            size=$(node_status "$n" wsrep_cluster_size)
            printf 'node%s  127.0.0.1:%s  %s, cluster size %s\n' "$n" "$(port "SQL_$n")" "${state:-no answer}" "${size:-?}"
            [ "$state" = Synced ] || ok=1
        else
            printf 'node%s  127.0.0.1:%s  stopped\n' "$n" "$(port "SQL_$n")"
            ok=1
        fi
    done
    if proxy_running; then
        printf 'haproxy 127.0.0.1:%s  running\n' "$(port PROXY)"
        # pxname,svname,...,status (field 18)
        echo "show stat" | socat - "UNIX-CONNECT:$proxy_sock" 2>/dev/null \
            | awk -F, '$2 ~ /^node/ { printf "  %s %s\n", $2, $18 }'
    else
        printf 'haproxy 127.0.0.1:%s  stopped\n' "$(port PROXY)"
        ok=1
    fi
    return $ok
}

case "$cmd" in
    start) start ;;
    stop) stop ;;
    status) status ;;
    proxy) stop_proxy; start_proxy ;;
    *) die "unknown command $cmd" ;;
esac
