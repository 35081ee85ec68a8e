# KC_PLUGIN_SOURCES: the plug-in's own sources, the same on Linux (cmake/plugin.cmake), on a
# Mac (cmake/mac.cmake) and in the test that compiles them with the Mac build's flags
# (tests/mac/sdk_compile.cmake, in CMake's script mode, where a glob cannot re-run the
# configuration).
set(KC_GLOB_DEPENDS CONFIGURE_DEPENDS)
if(CMAKE_SCRIPT_MODE_FILE)
  set(KC_GLOB_DEPENDS "")
endif()
file(GLOB KC_PLUGIN_SOURCES ${KC_GLOB_DEPENDS}
  ${PROJECT_SOURCE_DIR}/plugin/frame/*.cpp
  ${PROJECT_SOURCE_DIR}/plugin/bridge/*.cpp
  ${PROJECT_SOURCE_DIR}/plugin/keychain/*.cpp
  ${PROJECT_SOURCE_DIR}/plugin/manager/*.cpp)
# The plug-in's headers are included by their folder inside plugin/ ("frame/host_calls.h").
set(KC_PLUGIN_INCLUDE_DIR ${PROJECT_SOURCE_DIR}/plugin)
