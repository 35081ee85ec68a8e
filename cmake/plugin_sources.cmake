# KC_PLUGIN_SOURCES: the plug-in's own sources, the same on Linux (cmake/plugin.cmake) and on a
# Mac (cmake/mac.cmake).
file(GLOB KC_PLUGIN_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/plugin/frame/*.cpp
  ${PROJECT_SOURCE_DIR}/plugin/bridge/*.cpp
  ${PROJECT_SOURCE_DIR}/plugin/keychain/*.cpp
  ${PROJECT_SOURCE_DIR}/plugin/manager/*.cpp)
# The plug-in's headers are included by their folder inside plugin/ ("frame/host_calls.h").
set(KC_PLUGIN_INCLUDE_DIR ${PROJECT_SOURCE_DIR}/plugin)
