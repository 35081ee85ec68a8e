#!/usr/bin/env bash
# Makes this machine able to build the project, then configures and builds it.
# Idempotent: when the i386 architecture and every package are present it only builds.
#   scripts/setup.sh            normal (Debug) build in build/
#   scripts/setup.sh asan       AddressSanitizer + UBSan build in build-asan/
#   scripts/setup.sh release    Release build in build-release/
#   scripts/setup.sh fuzz       the fuzz targets (clang, libFuzzer, sanitizers) in build-fuzz/
#   scripts/setup.sh native     the platform stand-ins and tools/security for this machine's own
#                               architecture, with their tests, in build-native/
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++-multilib cmake pkg-config
          libgtest-dev:i386 libgmock-dev:i386 libbenchmark-dev:i386
          libsqlite3-dev:i386 libsodium-dev:i386 libffi-dev:i386 libicu-dev:i386 libkeyutils-dev:i386
          clang-14 libclang-rt-14-dev libc++-14-dev libc++abi-14-dev
          libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev libsodium-dev libicu-dev libkeyutils-dev
          python3)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  local need_arch=0
  dpkg --print-foreign-architectures | grep -qx i386 || need_arch=1
  [ "$need_arch" -eq 0 ] && [ "${#missing[@]}" -eq 0 ] && return 0
  [ "$need_arch" -eq 1 ] && as_root dpkg --add-architecture i386
  echo "setup: installing ${missing[*]:-nothing (architecture only)}" >&2
  as_root apt-get update -q
  [ "${#missing[@]}" -eq 0 ] || as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
}

# Configures DIR once (for i386 unless -DKC_NATIVE=ON is among the arguments), then builds
# it; the compiler's output goes to DIR/build.log and is shown only when the build fails.
configure_and_build() {
  local dir=$1; shift
  local toolchain=-DCMAKE_TOOLCHAIN_FILE=cmake/i386-linux-gnu.cmake
  case " $* " in *" -DKC_NATIVE=ON "*) toolchain= ;; esac
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" $toolchain "$@" >/dev/null
  fi
  echo "setup: building $dir" >&2
  if ! cmake --build "$dir" -j "$(nproc)" >"$dir/build.log" 2>&1; then
    cat "$dir/build.log" >&2
    echo "setup: the build in $dir failed" >&2
    return 1
  fi
}

# A kernel without 32-bit support (some virtual machines) cannot start the i386 programs this
# project builds. Debian's qemu-user-static then runs them: registered with binfmt_misc (flag F:
# the interpreter is opened once, here), every i386 program starts under it unchanged.
i386_runs() {
  local probe
  probe=$(mktemp -d)
  printf 'int main(void) { return 0; }\n' >"$probe/p.c"
  gcc -m32 "$probe/p.c" -o "$probe/p" 2>/dev/null && "$probe/p" 2>/dev/null
  local ok=$?
  rm -rf "$probe"
  return $ok
}

ensure_i386_runs() {
  i386_runs && return 0
  local reg=/proc/sys/fs/binfmt_misc
  dpkg-query -W -f='${Status}' qemu-user-static 2>/dev/null | grep -q 'install ok installed' ||
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q qemu-user-static
  [ -e "$reg/register" ] || as_root mount -t binfmt_misc binfmt_misc "$reg"
  [ -e "$reg/qemu-i386" ] && as_root sh -c "echo -1 > $reg/qemu-i386"
  echo "setup: this kernel cannot run i386 programs; running them under qemu-i386-static" >&2
  printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' |
    as_root tee "$reg/register" >/dev/null
  i386_runs || { echo "setup: i386 programs still cannot run here" >&2; return 1; }
}

install_missing
ensure_i386_runs
. scripts/i386_env.sh
case "${1:-debug}" in
  debug)   configure_and_build build -DCMAKE_BUILD_TYPE=Debug ;;
  asan)    configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug -DKC_SANITIZE=ON ;;
  release) configure_and_build build-release -DCMAKE_BUILD_TYPE=Release ;;
  fuzz)    configure_and_build build-fuzz -DCMAKE_BUILD_TYPE=Debug -DKC_FUZZ=ON \
                               -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 ;;
  native)  configure_and_build build-native -DCMAKE_BUILD_TYPE=Debug -DKC_NATIVE=ON \
                               -DKC_I386_BUILD_DIR="$PWD/build" ;;
  *) echo "usage: $0 [debug|asan|release|fuzz|native]" >&2; exit 2 ;;
esac
