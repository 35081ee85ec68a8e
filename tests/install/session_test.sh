#!/bin/sh
# The shared login session as another project meets it, from the installed tree: after one
# `security unlock-keychain` (or `security login`) in the shell, a C program that never
# unlocks anything and examples/keychain_password.py without --keychain-password store, read
# and delete their secrets. Runs in a user namespace of its own where it can (unshare), so
# that its keys stay apart from every other test's; exits 77 (skipped) where the kernel
# refuses its keyring.
#   session_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
if [ -z "${KC_SESSION_TEST_ISOLATED:-}" ] && unshare --user true 2>/dev/null; then
  KC_SESSION_TEST_ISOLATED=1 exec unshare --user sh "$0" "$@"
fi
work=$(mktemp -d /tmp/kc-session-test-XXXXXX)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
pc=$(dirname "$(find "$work/prefix" -name Security.pc)")
libdir=$(dirname "$pc")
security=$work/prefix/bin/security
export PKG_CONFIG_PATH="$pc" HOME="$work/home" KC_SECURITY_KDF=fast KC_SECURITY_PROMPT=off
unset KC_SECURITY_SESSION
mkdir -p "$HOME"
fail() { echo "FAILED: $*"; exit 1; }

"$security" create-keychain -p pw ci.keychain
if "$security" unlock-keychain -p pw ci.keychain 2>&1 | grep -q "this process only"; then
  echo "the kernel refuses its keyring here: skipped"
  exit 77
fi
trap '"$security" lock-keychain ci.keychain 2>/dev/null; "$security" lock-keychain login.keychain 2>/dev/null; rm -rf "$work"' EXIT

# shellcheck disable=SC2046
cc -Wall -Wextra -Werror -o "$work/client" "$source/tests/install/session_client.c" $(pkg-config --cflags --libs Security)
out=$(LD_LIBRARY_PATH="$libdir" "$work/client") || fail "the C program after unlock-keychain: $out"
LD_LIBRARY_PATH="$libdir" python3 "$source/examples/keychain_password.py" mail me s3cret >"$work/py.out" ||
  fail "keychain_password.py after unlock-keychain: $(cat "$work/py.out")"
grep -q "^read back: s3cret$" "$work/py.out" || fail "keychain_password.py read back: $(cat "$work/py.out")"

"$security" lock-keychain ci.keychain
if LD_LIBRARY_PATH="$libdir" "$work/client" 2>/dev/null; then fail "the C program after lock-keychain"; fi

# A new user's first line: the login keychain, made, the default, unlocked for the session.
"$security" login -p login-pw
[ "$("$security" default-keychain)" = "    \"$HOME/Library/Keychains/login.keychain\"" ] || fail "login's default"
LD_LIBRARY_PATH="$libdir" python3 "$source/examples/keychain_password.py" web ann pa55 >"$work/py.out" ||
  fail "keychain_password.py after login: $(cat "$work/py.out")"
out=$(LD_LIBRARY_PATH="$libdir" "$work/client") || fail "the C program after login: $out"
"$security" lock-keychain login.keychain
echo "passed"
