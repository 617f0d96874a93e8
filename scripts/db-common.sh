# shellcheck shell=bash
# Pieces shared by db.sh and cluster.sh (sourced, not run).

secret() { tr -dc 'A-Za-z0-9' </dev/urandom | head -c 24 || true; }

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Ends the process PIDFILE names: asked first, forced after 30 seconds.
stop_pidfile() {
    local pid
    [ -f "$1" ] || return 0
    pid=$(cat "$1")
    if kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 1 60); do kill -0 "$pid" 2>/dev/null || break; sleep 0.5; done
        kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$1"
}

# A port nobody listens on now, other than those given.
random_free_port() {
    local p
    for _ in $(seq 1 200); do
        p=$((20000 + RANDOM % 40000))
        case " $* " in *" $p "*) continue ;; esac
        port_in_use "$p" || { echo "$p"; return 0; }
    done
    return 1
}

# The server's Unix socket for the data folder DIR. Socket paths are limited to about 100
# bytes; keep it short and unique per folder.
db_socket() { echo "${TMPDIR:-/tmp}/quillon-$(printf '%s' "$1" | md5sum | cut -c1-12).sock"; }
