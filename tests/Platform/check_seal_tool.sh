#!/usr/bin/env bash
# The sealing tool on a copy of the assembled bundle: seal with a fresh key, verify, the team of the
# key, the release-key check, and a spoilt bundle. Arguments: the build directory, the app binary.
set -euo pipefail
build=$1
tool=$build/tools/wendraloft-seal
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cp -R "$build/WendraloftMenu.app" "$work/"
chmod -R go-w "$work/WendraloftMenu.app"
bundle=$work/WendraloftMenu.app
openssl genpkey -algorithm ed25519 -out "$work/key.pem" 2>/dev/null
openssl genpkey -algorithm ed25519 -out "$work/other.pem" 2>/dev/null
raw_hex=$(openssl pkey -in "$work/key.pem" -pubout -outform DER | tail -c 32 | od -An -tx1 | tr -d ' \n')
team=$(openssl pkey -in "$work/key.pem" -pubout -outform DER | tail -c 32 | sha256sum | cut -c1-10 | tr a-f A-F)

[[ $("$tool" seal "$bundle" "$work/key.pem") == "$team" ]] || fail "seal does not print the key's team"
[[ $("$tool" verify "$bundle") == "$team" ]] || fail "verify does not print the team"
[[ $("$tool" seal "$bundle" "$work/key.pem" --release-key "${raw_hex^^}") == "$team" ]] || fail "the release key was refused"

set +e
out=$("$tool" seal "$bundle" "$work/other.pem" --release-key "$raw_hex" 2>&1); rc=$?
set -e
[[ $rc == 1 && $out == "The seal key's public half is not the release public key." ]] || fail "another key passed the release-key check: $rc $out"
[[ $("$tool" verify "$bundle") == "$team" ]] || fail "a refused seal changed the bundle"

printf 'x' >>"$bundle/Contents/Info.plist"
set +e
out=$("$tool" verify "$bundle"); rc=$?
set -e
[[ $rc == 1 && $out == "contents differ: Contents/Info.plist" ]] || fail "a spoilt bundle verified: $rc $out"

set +e
"$tool" verify >/dev/null 2>&1; rc=$?
set -e
[[ $rc == 2 ]] || fail "no usage error without a bundle"
echo "seal tool: ok"
