# shellcheck shell=bash
# The database server's settings for an office of a given size (sourced by db.sh and
# cluster.sh; run it to print them). Every desktop holds two sessions while it runs (its
# window's and its case watch's), a console four (window, alert checks, a report or export job,
# a search); a third desktop session lives only while an employee types a case. Idle sessions
# cost a thread each without the pool; with it a handful of threads serve them all.
#
#   bash scripts/server-sizing.sh cnf [DESKTOPS [CONSOLES]]    the option-file section
#   bash scripts/server-sizing.sh table                        the admin guide's sizing rows
# Sizes default to QUILLON_DESKTOPS (2000) and QUILLON_CONSOLES (20).

server_sizing_numbers() {   # sets sz_* for DESKTOPS CONSOLES
    local desktops=${1:-${QUILLON_DESKTOPS:-2000}} consoles=${2:-${QUILLON_CONSOLES:-20}}
    case "$desktops$consoles" in *[!0-9]*|"") echo "server-sizing: desktops and consoles are whole numbers" >&2; return 1 ;; esac
    local sessions=$((2 * desktops + 4 * consoles))
    sz_desktops=$desktops
    sz_consoles=$consoles
    # Room for administrators, backups and desktops restarting before the server saw the old session go.
    sz_max_connections=$((sessions + (sessions / 10 > 50 ? sessions / 10 : 50)))
    sz_table_open_cache=2000
    # One descriptor per session, two per cached table, and the server's own files.
    sz_open_files=$((sz_max_connections + 2 * sz_table_open_cache + 200))
    # A start-up storm arrives faster than the pool accepts; the kernel caps this at somaxconn.
    sz_back_log=$((sz_max_connections < 4096 ? sz_max_connections : 4096))
    sz_buffer_pool_mib=512
    # Measured (bench_office): 2,020 programs' 4,041 TLS sessions over 100,000 cases held the server at
    # 858 MiB; 300 KiB a session above the pool leaves room for heavier statements.
    sz_memory_mib=$((sz_buffer_pool_mib + 128 + sz_max_connections * 300 / 1024))
}

server_sizing_cnf() {   # server_sizing_cnf [DESKTOPS [CONSOLES]]
    server_sizing_numbers "$@" || return 1
    cat <<CNF
# Quillon: a server for up to $sz_desktops desktops and $sz_consoles consoles (expect about $sz_memory_mib MiB).
[mysqld]
thread_handling = pool-of-threads
max_connections = $sz_max_connections
open_files_limit = $sz_open_files
table_open_cache = $sz_table_open_cache
back_log = $sz_back_log
# Every desktop behind one proxy shares its address: a storm's broken handshakes must not lock them all out.
max_connect_errors = 1000000
innodb_buffer_pool_size = ${sz_buffer_pool_mib}M
CNF
}

# The same settings as command-line options, for a server started without an option file.
server_sizing_args() {
    server_sizing_numbers "$@" || return 1
    server_sizing_cnf "$@" | sed -n 's/^\([a-z_]*\) = \(.*\)$/--\1=\2/p'
    # The server raises its own descriptor limit up to the hard one and shrinks max_connections beyond it.
    if [ "$(ulimit -Hn)" != unlimited ] && [ "$(ulimit -Hn)" -lt "$sz_open_files" ]; then
        echo "server-sizing: the open-files hard limit ($(ulimit -Hn)) is below the $sz_open_files this size needs" >&2
    fi
}

server_sizing_table() {
    local n
    echo "| Up to desktops + consoles | max_connections | open_files_limit | back_log | expected memory |"
    echo "|---|---|---|---|---|"
    for n in "200 5" "500 10" "1000 15" "2000 20" "4000 40"; do
        # shellcheck disable=SC2086
        server_sizing_numbers $n
        echo "| $sz_desktops + $sz_consoles | $sz_max_connections | $sz_open_files | $sz_back_log | $sz_memory_mib MiB |"
    done
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    case "${1:-}" in
    cnf) shift; server_sizing_cnf "$@" ;;
    table) server_sizing_table ;;
    *) echo "usage: server-sizing.sh cnf [DESKTOPS [CONSOLES]] | table" >&2; exit 2 ;;
    esac
fi
