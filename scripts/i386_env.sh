# Sourced by setup.sh and test.sh. Where this kernel runs i386 programs only under
# qemu-i386-static (see setup.sh), LeakSanitizer cannot stop the program's threads to scan
# them (the emulator refuses its clone), and waits for ever: the sanitizer builds then run
# without the leak scan (every test still counts its own host and Core Foundation objects).
# The emulator also leaves a 32-bit program less address space than the kernel would, so
# AddressSanitizer keeps a smaller quarantine of freed blocks.
if [ -e /proc/sys/fs/binfmt_misc/qemu-i386 ] && case ":${ASAN_OPTIONS:-}:" in *:detect_leaks=0:*) false ;; *) true ;; esac; then
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:quarantine_size_mb=8"
fi
