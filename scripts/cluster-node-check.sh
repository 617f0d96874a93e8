#!/usr/bin/env bash
# Tells HAProxy whether one cluster node may take sessions, on the node's own machine. Two parts:
#
#   cluster-node-check.sh watch DEFAULTS_FILE STATE_FILE
#       runs for good: keeps one session to the node and writes its state to STATE_FILE
#       three times a second (a new session per check would cost seconds on a busy machine).
#   cluster-node-check.sh answer [--donor-ok] STATE_FILE
#       one HTTP answer on stdin/stdout, run per connection by a socket listener (socat's
#       fork, or a systemd socket unit with Accept=yes): 200 when the node may take
#       sessions, 503 when not.
#
# DEFAULTS_FILE is a client option file (mode 600) with the socket and an account that needs
# no right at all: the check only reads the server's status. A node passes when it is Synced,
# ready and in the cluster's working part, as last seen less than two seconds ago. With
# --donor-ok a donor or desynced node passes too: the proxy's last resort.
set -uo pipefail

watch() {
    local defaults=$1 state=$2 line values status
    trap '[ -n "${CLIENT_PID:-}" ] && kill "$CLIENT_PID" 2>/dev/null; exit 0' TERM INT
    while :; do
        # batch mode reads statements from the pipe; --unbuffered answers each at once.
        coproc CLIENT { exec mariadb --defaults-file="$defaults" --connect-timeout=2 --batch --skip-column-names \
            --unbuffered 2>/dev/null; }
        while :; do
            printf '%s\n' "SHOW GLOBAL STATUS LIKE 'wsrep_local_state';" "SHOW GLOBAL STATUS LIKE 'wsrep_ready';" \
                "SHOW GLOBAL STATUS LIKE 'wsrep_cluster_status';" >&"${CLIENT[1]}" 2>/dev/null || break
            values=()
            for _ in 1 2 3; do
                # A node that hangs (stopped, swapping) does not answer: that is a failed check too.
                IFS=$'\t' read -r -t 1 _ line <&"${CLIENT[0]}" || break
                values+=("$line")
            done
            [ "${#values[@]}" = 3 ] || break
            status="${values[0]} ${values[1]} ${values[2]}"
            printf '%s %s\n' "$EPOCHREALTIME" "$status" >"$state.tmp" && mv -f "$state.tmp" "$state"
            sleep 0.3
        done
        [ -n "${CLIENT_PID:-}" ] && kill "$CLIENT_PID" 2>/dev/null
        wait "${CLIENT_PID:-0}" 2>/dev/null
        printf '%s unreachable\n' "$EPOCHREALTIME" >"$state.tmp" && mv -f "$state.tmp" "$state"
        sleep 0.5
    done
}

answer() {
    local donor_ok=0 line when state ready component age ok=0 body
    [ "${1:-}" = --donor-ok ] && { donor_ok=1; shift; }
    local file=${1:?usage: cluster-node-check.sh answer [--donor-ok] STATE_FILE}
    # The request itself does not matter; read its head so the peer is not cut off mid-send.
    while IFS= read -r -t 1 line; do [ -z "${line%$'\r'}" ] && break; done
    read -r when state ready component <"$file" 2>/dev/null
    # Whole milliseconds since the watcher last heard from the node.
    age=$(( (${EPOCHREALTIME/./} - ${when/./}) / 1000 )) 2>/dev/null || age=999999
    # wsrep_local_state: 1 joining, 2 donor or desynced, 3 joined, 4 synced.
    if [ "${age:-999999}" -lt 2000 ] && [ "${ready:-}" = ON ] && [ "${component:-}" = Primary ]; then
        [ "$state" = 4 ] && ok=1
        [ "$state" = 2 ] && [ "$donor_ok" = 1 ] && ok=1
    fi
    body="state ${state:-unknown} ready ${ready:-unknown} ${component:-unknown}, seen ${age} ms ago"
    if [ "$ok" = 1 ]; then
        printf 'HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n\r\n%s\n' $((${#body} + 1)) "$body"
    else
        printf 'HTTP/1.0 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n\r\n%s\n' \
            $((${#body} + 1)) "$body"
    fi
}

case "${1:-}" in
    watch) shift; watch "$@" ;;
    answer) shift; answer "$@" ;;
    *) echo "usage: cluster-node-check.sh watch DEFAULTS_FILE STATE_FILE | answer [--donor-ok] STATE_FILE" >&2; exit 2 ;;
esac
