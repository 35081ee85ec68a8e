# The Mac build: only the plug-in, against the system's Security, Core Foundation, Core Services
# and Application Services frameworks, as the loadable bundle the host loads
# (KeychainPlugin.bundle/Contents/MacOS/KeychainPlugin), exporting only REALPluginMain. Its
# flags, the deployment target and the C++ runtime, and why, are in cmake/mac_flags.cmake,
# which a test reads too. The plug-in's record layouts are 32-bit layouts, so it builds only for
# i386, which SDKs up to macOS 10.13 offer; the deployment target is macOS 10.6 with every such
# SDK (CMakeLists.txt sets both before project()). The sources take the SDK's own types where
# Apple changed a declaration between SDKs, so they build against the 10.6 to 10.13 SDKs alike.
# The stand-ins, the host, the tests and the tools are Linux-only and are not built here.
# (This file cannot be tried on the project's Linux machines.)
set(CMAKE_CXX_STANDARD ${KC_MAC_CXX_STANDARD})
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

# The SDK's version: that of CMAKE_OSX_SYSROOT when one is named, else of the selected Xcode's.
set(KC_SDK macosx)
if(CMAKE_OSX_SYSROOT)
  set(KC_SDK ${CMAKE_OSX_SYSROOT})
endif()
execute_process(COMMAND xcrun --sdk ${KC_SDK} --show-sdk-version
                OUTPUT_VARIABLE KC_SDK_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(KC_SDK_VERSION AND KC_SDK_VERSION VERSION_GREATER_EQUAL 10.14)
  message(FATAL_ERROR "the macOS ${KC_SDK_VERSION} SDK has no i386; the plug-in needs an SDK up to 10.13")
endif()

# libc++'s headers, which the plug-in is compiled with (header parts only; see mac_flags.cmake):
# the toolchain's own, beside its clang (Xcode's XcodeDefault.xctoolchain/usr/include/c++/v1,
# or the Command Line Tools' usr/include/c++/v1).
if(NOT KC_MAC_LIBCXX_HEADERS)
  execute_process(COMMAND xcrun --find clang++
                  OUTPUT_VARIABLE KC_CLANGXX OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT KC_CLANGXX)
    set(KC_CLANGXX ${CMAKE_CXX_COMPILER})
  endif()
  get_filename_component(KC_CLANGXX_DIR ${KC_CLANGXX} DIRECTORY)
  get_filename_component(KC_LIBCXX_GUESS ${KC_CLANGXX_DIR}/../include/c++/v1 ABSOLUTE)
  set(KC_MAC_LIBCXX_HEADERS ${KC_LIBCXX_GUESS} CACHE PATH "libc++'s headers (the folder holding <new>)")
endif()
if(NOT EXISTS ${KC_MAC_LIBCXX_HEADERS}/new)
  message(FATAL_ERROR "no libc++ headers in ${KC_MAC_LIBCXX_HEADERS}: configure with -DKC_MAC_LIBCXX_HEADERS=<toolchain>/usr/include/c++/v1")
endif()

include(${PROJECT_SOURCE_DIR}/cmake/plugin_sources.cmake)

add_library(KeychainPlugin MODULE ${KC_PLUGIN_SOURCES})
target_include_directories(KeychainPlugin PRIVATE ${KC_PLUGIN_INCLUDE_DIR})
target_include_directories(KeychainPlugin SYSTEM PRIVATE ${KC_MAC_LIBCXX_HEADERS})
target_compile_options(KeychainPlugin PRIVATE ${KC_MAC_COMPILE_OPTIONS})
set_target_properties(KeychainPlugin PROPERTIES
  BUNDLE TRUE
  OSX_ARCHITECTURES ${KC_MAC_ARCHITECTURE}
  LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/plugin.exports)
target_link_options(KeychainPlugin PRIVATE
  -Wl,-exported_symbols_list,${PROJECT_SOURCE_DIR}/cmake/plugin.exports
  ${KC_MAC_LINK_OPTIONS})
