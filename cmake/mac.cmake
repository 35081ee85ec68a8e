# The Mac build: only the plug-in, against the system's Security, Core Foundation, Core Services
# and Application Services frameworks, as the loadable bundle the host loads
# (KeychainPlugin.bundle/Contents/MacOS/KeychainPlugin), exporting only REALPluginMain. Security
# is linked weakly, as the sources bind it (plugin/frame/keychain_services.h). The plug-in's record
# layouts are 32-bit layouts, so it builds only for i386, which SDKs up to macOS 10.13 offer;
# the deployment target is macOS 10.6 with every such SDK (CMakeLists.txt sets both before
# project()). The sources take the SDK's own types where Apple changed a declaration between
# SDKs, so they build against the 10.6 to 10.13 SDKs alike.
# The stand-ins, the host, the tests and the tools are Linux-only and are not built here.
# (This file cannot be tried on the project's Linux machines.)
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

execute_process(COMMAND xcrun --sdk macosx --show-sdk-version
                OUTPUT_VARIABLE KC_SDK_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(KC_SDK_VERSION AND KC_SDK_VERSION VERSION_GREATER_EQUAL 10.14)
  message(FATAL_ERROR "the macOS ${KC_SDK_VERSION} SDK has no i386; the plug-in needs an SDK up to 10.13")
endif()

include(${PROJECT_SOURCE_DIR}/cmake/plugin_sources.cmake)

add_library(KeychainPlugin MODULE ${KC_PLUGIN_SOURCES})
target_include_directories(KeychainPlugin PRIVATE ${KC_PLUGIN_INCLUDE_DIR})
# The classic keychain calls the plug-in is made of are marked deprecated by the SDKs that
# still offer i386; those warnings stay visible but do not fail the build.
target_compile_options(KeychainPlugin PRIVATE -Wall -Wextra -Werror -Wno-error=deprecated-declarations)
set_target_properties(KeychainPlugin PROPERTIES
  BUNDLE TRUE
  OSX_ARCHITECTURES i386
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/plugin.exports)
target_link_options(KeychainPlugin PRIVATE
  -Wl,-exported_symbols_list,${PROJECT_SOURCE_DIR}/cmake/plugin.exports
  "SHELL:-weak_framework Security"
  "SHELL:-framework CoreFoundation"
  "SHELL:-framework CoreServices"
  "SHELL:-framework ApplicationServices")
