#!/bin/sh
# Installs the build under a temporary prefix and uses it as another project would: a C
# program built with pkg-config, the installed security command (no LD_LIBRARY_PATH), and
# the Python example over ctypes.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
work=$(mktemp -d /tmp/kc-install-test-XXXXXX)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
pc=$(dirname "$(find "$work/prefix" -name Security.pc)")
libdir=$(dirname "$pc")
export PKG_CONFIG_PATH="$pc" HOME="$work/home" KC_SECURITY_KDF=fast KC_SECURITY_PROMPT=off KC_SECURITY_SESSION=off
mkdir -p "$HOME"

for name in CoreFoundation CoreGraphics CoreServices Security Foundation; do
  pkg-config --exists "$name" || { echo "FAILED: no $name.pc"; exit 1; }
done
[ ! -e "$work/prefix/include/CoreFoundation/CFTestControl.h" ] || { echo "FAILED: a test header was installed"; exit 1; }

# shellcheck disable=SC2046
cc -Wall -Wextra -Werror -o "$work/hello" "$source/tests/install/hello.c" $(pkg-config --cflags --libs Security)
[ "$(LD_LIBRARY_PATH="$libdir" "$work/hello" "$HOME/c.keychain")" = s3cret ] || { echo "FAILED: the C program"; exit 1; }

"$work/prefix/bin/security" create-keychain -p pw tool.keychain
"$work/prefix/bin/security" list-keychains | grep -q '"'"$HOME"'/Library/Keychains/tool.keychain"' ||
  { echo "FAILED: the installed security command"; exit 1; }

LD_LIBRARY_PATH="$libdir" python3 "$source/tests/install/password_example_test.py" \
  "$source/examples/keychain_password.py" "$HOME"
