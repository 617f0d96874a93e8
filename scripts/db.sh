#!/usr/bin/env bash
# A private MariaDB for the demo and the tests: its own data folder, 127.0.0.1
# and a free port, no system service. Credentials are generated on first start
# and kept (mode 600) in DIR/credentials.env. The server speaks TLS with a
# certificate from its own small authority (DIR/tls, made on first start); the
# two program accounts are refused without it.
#
#   db.sh start DIR              initialise if needed, start, load schema and accounts
#   db.sh demo DIR ADMIN_TOOL    add demo content and staff accounts (once)
#   db.sh settings DIR ADMIN_TOOL CLIENT_SETTING_DIR CONSOLE_SETTING_DIR
#   db.sh stop DIR
#   db.sh sql DIR [mariadb args]  an administrator session (for scripts)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)

die() { echo "db.sh: $*" >&2; exit 1; }
# shellcheck source=db-common.sh
. "$here/db-common.sh"
# shellcheck source=server-sizing.sh
. "$here/server-sizing.sh"

[ $# -ge 2 ] || die "usage: db.sh start|demo|settings|stop|sql DIR ..."
cmd=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
shift 2

data="$dir/data"
creds="$dir/credentials.env"
pidfile="$dir/mariadbd.pid"
log="$dir/mariadbd.log"
sock=$(db_socket "$dir")

running() { [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; }

admin_sql() { mariadb --no-defaults --protocol=socket --socket="$sock" -u "$(id -un)" "$@"; }

free_port() {
    # A restart keeps its port, as a real server would.
    if [ -f "$dir/port" ] && ! port_in_use "$(cat "$dir/port")"; then cat "$dir/port"; return 0; fi
    random_free_port || die "no free port found"
}

start() {
    command -v mariadbd >/dev/null || [ -x /usr/sbin/mariadbd ] || die "mariadbd is not installed (run scripts/install-deps.sh)"
    local mariadbd=/usr/sbin/mariadbd
    command -v mariadbd >/dev/null && mariadbd=$(command -v mariadbd)
    if running; then
        echo "db.sh: MariaDB already running for $dir"
        return 0
    fi
    local fresh=0 joining=0 defaults=(--no-defaults) sizing=()
    mapfile -t sizing < <(server_sizing_args)
    # A cluster node's folder (scripts/cluster.sh) holds its own option file, the only one its
    # server and state-transfer helpers read (sizes included: the helper hands a size given on
    # the command line to the backup tool, which refuses it), and, once the cluster exists,
    # a mark that its data and accounts come from the cluster.
    if [ -f "$dir/my.cnf" ]; then defaults=(--defaults-file="$dir/my.cnf"); sizing=(); fi
    [ -f "$dir/joins-cluster" ] && [ -f "$creds" ] && joining=1
    mkdir -p "$data"
    if [ ! -d "$data/mysql" ] && [ "$joining" = 0 ]; then
        fresh=1
        # No host-name look-up (--force skips the install script's own): a new machine may not
        # resolve its own name, and the accounts are by address.
        mariadb-install-db --no-defaults --datadir="$data" --auth-root-authentication-method=socket --skip-name-resolve --force \
            --skip-test-db --user="$(id -un)" >"$dir/install.log" 2>&1 || { cat "$dir/install.log" >&2; die "mariadb-install-db failed"; }
    fi
    local userarg=()
    [ "$(id -u)" = 0 ] && userarg=(--user=root)
    # Desktops trust DIR/tls/ca.pem; the name matches the address the server listens on.
    bash "$here/make-tls.sh" "$dir/tls" 127.0.0.1 localhost >/dev/null
    local port
    for attempt in 1 2 3 4 5; do
        port=$(free_port)
        [ "$attempt" -gt 1 ] && rm -f "$dir/port"
        rm -f "$sock"
        "$mariadbd" "${defaults[@]}" --datadir="$data" --socket="$sock" --port="$port" \
            --bind-address=127.0.0.1 --skip-name-resolve --pid-file="$pidfile" --log-error="$log" \
            "${sizing[@]}" --character-set-server=utf8mb4 \
            --collation-server=utf8mb4_unicode_ci --ssl-ca="$dir/tls/ca.pem" \
            --ssl-cert="$dir/tls/server-cert.pem" --ssl-key="$dir/tls/server-key.pem" \
            "${userarg[@]}" >/dev/null 2>&1 &
        local pid=$!
        for _ in $(seq 1 $((2 * ${QUILLON_DB_START_SECONDS:-60}))); do
            if mariadb-admin --no-defaults --protocol=socket --socket="$sock" -u "$(id -un)" ping >/dev/null 2>&1; then
                break
            fi
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.5
        done
        if kill -0 "$pid" 2>/dev/null; then
            echo "$pid" >"$pidfile"
            break
        fi
        [ "$attempt" = 5 ] && { tail -20 "$log" >&2; die "mariadbd did not start"; }
    done
    echo "$port" >"$dir/port"

    if [ "$joining" = 1 ]; then
        :
    elif [ ! -f "$creds" ] || [ "$fresh" = 1 ]; then
        local admin_pw client_pw
        admin_pw=$(secret); client_pw=$(secret)
        admin_sql -e "DROP USER IF EXISTS ''@'localhost'; DROP USER IF EXISTS ''@'$(hostname)';
            CREATE USER IF NOT EXISTS 'quillon_admin'@'127.0.0.1' IDENTIFIED BY '$admin_pw';
            ALTER USER 'quillon_admin'@'127.0.0.1' IDENTIFIED BY '$admin_pw';
            GRANT ALL PRIVILEGES ON *.* TO 'quillon_admin'@'127.0.0.1' WITH GRANT OPTION;"
        admin_sql <"$root/db/schema.sql"
        sed -e "s/@CLIENT_PASSWORD@/$client_pw/g" "$root/db/accounts.sql.in" | admin_sql
        umask 077
        cat >"$creds" <<ENV
QUILLON_DB_HOST=127.0.0.1
QUILLON_DB_SOCKET=$sock
QUILLON_DB_ADMIN_USER=quillon_admin
QUILLON_DB_ADMIN_PASSWORD=$admin_pw
QUILLON_DB_CLIENT_USER=quillon_client
QUILLON_DB_CLIENT_PASSWORD=$client_pw
ENV
    else
        # Schema and grant changes made since the data folder was created.
        admin_sql <"$root/db/schema.sql"
        # shellcheck source=/dev/null
        (. "$creds"; sed -e "s/@CLIENT_PASSWORD@/$QUILLON_DB_CLIENT_PASSWORD/g" "$root/db/accounts.sql.in" | admin_sql)
    fi
    # Also for folders made before the server spoke TLS: their settings are rewritten with the CA.
    admin_sql <"$root/db/require-tls.sql"
    admin_sql <"$root/db/employee-identity.sql"
    # quillon_admin hands the employee role to the accounts it creates.
    admin_sql -e "GRANT quillon_employee TO 'quillon_admin'@'127.0.0.1' WITH ADMIN OPTION;"
    # A staff manager of its own for the tests' console sessions (staff sign in as themselves).
    if [ "$joining" = 0 ] && ! grep -q '^QUILLON_DB_CONSOLE_USER=desk.tester$' "$creds"; then
        local console_pw
        console_pw=$(secret)
        admin_sql HelpDesk -e "CALL DropStaffAccount('desk.tester');
            CALL CreateStaffAccount('desk.tester', '$console_pw', 'Manager', 1, 0);"
        sed -i "/^QUILLON_DB_CONSOLE_USER=/d; /^QUILLON_DB_CONSOLE_PASSWORD=/d" "$creds"
        printf 'QUILLON_DB_CONSOLE_USER=desk.tester\nQUILLON_DB_CONSOLE_PASSWORD=%s\n' "$console_pw" >>"$creds"
    fi
    sed -i "/^QUILLON_DB_PORT=/d; /^QUILLON_DB_SOCKET=/d; /^QUILLON_DB_TLS_CA=/d" "$creds"
    printf 'QUILLON_DB_PORT=%s\nQUILLON_DB_SOCKET=%s\nQUILLON_DB_TLS_CA=%s\n' "$port" "$sock" "$dir/tls/ca.pem" >>"$creds"
    echo "db.sh: MariaDB running on 127.0.0.1:$port (data in $data)"
}

stop() {
    stop_pidfile "$pidfile"
    rm -f "$sock"
    echo "db.sh: MariaDB stopped for $dir"
}

demo() {
    local tool=${1:?admin tool path}
    running || die "not running; start it first"
    admin_sql <"$root/db/demo.sql"
    local accounts="$dir/demo-accounts.txt"
    if [ ! -f "$accounts" ]; then
        umask 077
        : >"$accounts"
        for entry in manager:Manager alice.eng:Engineer bob.eng:Engineer chen.eng:Engineer; do
            local user=${entry%%:*} role=${entry#*:} pw
            pw=$(secret | head -c 12)
            admin_sql HelpDesk -e "CALL DropStaffAccount('$user'); CALL CreateStaffAccount('$user', '$pw', '$role', 1, 0);"
            printf '%-10s %-9s %s\n' "$user" "$role" "$pw" >>"$accounts"
        done
    fi
}

settings() {
    local tool=${1:?admin tool path} client_dir=${2:?client setting dir} console_dir=${3:?console setting dir}
    # shellcheck disable=SC1090
    . "$creds"
    mkdir -p "$client_dir" "$console_dir"
    printf '%s\n' "$QUILLON_DB_CLIENT_PASSWORD" | "$tool" write-settings "$client_dir/setting.json" \
        127.0.0.1 "$QUILLON_DB_PORT" "$QUILLON_DB_CLIENT_USER" --tls-ca "$QUILLON_DB_TLS_CA"
    # Staff sign in as themselves: the console's settings hold no account.
    printf '\n' | "$tool" write-settings "$console_dir/setting.json" \
        127.0.0.1 "$QUILLON_DB_PORT" "" --tls-ca "$QUILLON_DB_TLS_CA"
}

case "$cmd" in
    start) start ;;
    stop) stop ;;
    demo) demo "$@" ;;
    settings) settings "$@" ;;
    sql) admin_sql "$@" ;;
    *) die "unknown command $cmd" ;;
esac
