#!/usr/bin/env bash
# The suite once under AddressSanitizer with UndefinedBehaviorSanitizer, and the tests of
# the threaded parts (workers, alerts, export, knowledge, chat) under ThreadSanitizer.
#   run-sanitizers.sh [address|thread|all]     (default all)
# Each builds in a folder of its own (build-asan, build-tsan) beside the test build; a
# finding stops the test that made it, and that test fails.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
which=${1:-all}

# The tests whose code runs on more than one thread.
threaded_tests="tst_alerts tst_alert_processes tst_report_export tst_report_pages tst_knowledge
    tst_knowledge_suggestions tst_client_chat tst_console_chat tst_backup_database tst_database_restart
    tst_sql_run tst_chat_endpoint tst_database_backup_dialog"

configure() {
    local dir=$1 sanitize=$2
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_WARNINGS_AS_ERRORS=ON \
        -DQUILLON_SANITIZE="$sanitize" >/dev/null
    bash "$root/scripts/check-package-closure.sh" "$dir"
}

address() {
    local dir=$root/build-asan
    configure "$dir" address,undefined
    cmake --build "$dir" -j"$(nproc)"
    cd "$dir"
    # Leaks are checked too; what the libraries keep until exit is named in the suppressions file.
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1" \
    LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        ctest --output-on-failure --timeout 1500 -j"$(nproc)" -L "unit|db" -LE "cluster|e2e|packaging"
}

thread() {
    local dir=$root/build-tsan
    configure "$dir" thread
    # shellcheck disable=SC2086
    cmake --build "$dir" -j"$(nproc)" --target $threaded_tests
    cd "$dir"
    local pattern
    pattern="^($(echo $threaded_tests | tr ' ' '|'))\$"
    TSAN_OPTIONS="suppressions=$root/tests/support/tsan.supp:halt_on_error=1:second_deadlock_stack=1" \
        ctest --output-on-failure --timeout 1500 -R "$pattern"
}

case $which in
    address) address ;;
    thread) thread ;;
    all) (address) && (thread) ;;
    *) echo "run-sanitizers.sh: address, thread or all" >&2; exit 2 ;;
esac
