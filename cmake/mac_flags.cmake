# The Mac build's flags, in one place. CMakeLists.txt and cmake/mac.cmake build the bundle with
# them; the test mac.sdk_compile (tests/mac) compiles the plug-in's sources with the same
# variables against Apple's headers (../shared/sdkcheck), so the check and the build cannot
# drift apart. Plain set()s only: CMakeLists.txt reads this file before project(), and the test
# reads it in CMake's script mode.
#
# The floor is macOS 10.6, the first system with the dictionary item calls; the plug-in binds
# Security weakly, so on 10.6 the constants of 10.7 read as missing (frame/keychain_services.h).
#
# The C++ runtime of 10.6. The plug-in needs only header parts of a C++ library (<cstdint>,
# <cstring>, <type_traits>, <utility>, <new>, <iterator>, <initializer_list>) and the C++ ABI
# runtime (__cxa_begin_catch, __cxa_end_catch, __gxx_personality_v0, std::terminate, the
# typeinfo of std::bad_alloc). Below 10.9 Apple's clang takes GCC 4.2.1's headers, which have
# no <cstdint> and no C++11, and it refuses -stdlib=libc++ below 10.7, where libc++.dylib first
# ships. So the plug-in is compiled with libc++'s headers named by path (-nostdinc++ and the
# toolchain's include/c++/v1, which mac.cmake finds) and uses nothing from them that lives in
# libc++.dylib, and it links the ABI runtime of /usr/lib/libstdc++.6.dylib, on every Mac since
# 10.5: libc++ declares these exception classes in namespace std, not std::__1, so their
# mangled names are the ones libstdc++.6 exports. No sized or aligned operator delete or new is
# called (libc++.dylib of 10.12 and 10.13).
set(KC_MAC_ARCHITECTURE i386)
set(KC_MAC_DEPLOYMENT_TARGET 10.6)
set(KC_MAC_CXX_STANDARD 17)

# Every compile of a plug-in source. A use of an API newer than the deployment target that is
# not guarded is an error, as in ../shared/sdkcheck/run.sh with AVAIL=1. The classic keychain
# calls the plug-in is made of are marked deprecated by the SDKs that still offer i386; those
# warnings stay visible but do not fail the build.
set(KC_MAC_COMPILE_OPTIONS
  -nostdinc++
  -fno-sized-deallocation
  -fno-aligned-allocation
  -fvisibility=hidden
  -fvisibility-inlines-hidden
  -Wall -Wextra -Werror
  -Wno-error=deprecated-declarations
  -Wunguarded-availability
  -Werror=unguarded-availability)

# The link: the C++ ABI runtime of libstdc++.6, Security weakly (the sources bind every call
# weakly too), Core Foundation, Core Services and Application Services (which holds Core
# Graphics on 10.6 and 10.7 and re-exports it later), and only REALPluginMain exported
# (cmake/plugin.exports, added by mac.cmake).
set(KC_MAC_LINK_OPTIONS
  -stdlib=libstdc++
  "SHELL:-weak_framework Security"
  "SHELL:-framework CoreFoundation"
  "SHELL:-framework CoreServices"
  "SHELL:-framework ApplicationServices")

# The same link in the words of ../shared/sdkcheck/linkcheck.sh (LINK=...), whose saved stubs
# have Core Graphics under its own name: the test mac.linkcheck runs it on the Linux build of
# the plug-in with this list at the deployment target.
set(KC_MAC_LINKCHECK_LIST Security CoreFoundation CoreServices CoreGraphics libSystem libstdc++)

# tools/security is not part of the Mac build (the real system has its own security command);
# built there, it would need libc++ (std::string, std::function) and getline, so its floor is
# 10.7, and linkcheck checks its Linux build with this list at that floor (mac.linkcheck_tool).
set(KC_MAC_TOOL_DEPLOYMENT_TARGET 10.7)
set(KC_MAC_TOOL_LINKCHECK_LIST Security CoreFoundation libSystem libc++)
