#!/usr/bin/env bash
# A dry run without explicit status and heartbeat paths is refused with one line on standard error
# and exit status 1, before anything else happens.
set -uo pipefail
binary="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

expected='WENDRALOFT_DRY_RUN requires distinct, explicit status and heartbeat paths.'
fail=0

check() {
    local name="$1"; shift
    env -u WENDRALOFT_STATUS_FILE -u WENDRALOFT_MENUBAR_FILE -u WENDRALOFT_HOME "$@" \
        "$binary" >"$scratch/out" 2>"$scratch/err"
    local status=$?
    if [[ $status -ne 1 ]]; then
        echo "$name: exit status $status, expected 1"; fail=1
    fi
    if [[ "$(cat "$scratch/err"; echo x)" != "$expected"$'\n'x ]]; then
        echo "$name: standard error was:"; cat "$scratch/err"; fail=1
    fi
    if [[ -s "$scratch/out" ]]; then
        echo "$name: unexpected standard output:"; cat "$scratch/out"; fail=1
    fi
}

check "no paths" WENDRALOFT_DRY_RUN=1
check "same path twice" WENDRALOFT_DRY_RUN=1 \
    WENDRALOFT_STATUS_FILE="$scratch/t/a.json" WENDRALOFT_MENUBAR_FILE="$scratch/t/x/../a.json"
exit $fail
