# KC_PLUGIN_SOURCES: the plug-in's own sources, the same on Linux (cmake/plugin.cmake) and on a
# Mac (cmake/mac.cmake).
file(GLOB KC_PLUGIN_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/frame/*.cpp
  ${PROJECT_SOURCE_DIR}/bridge/*.cpp
  ${PROJECT_SOURCE_DIR}/keychain/*.cpp
  ${PROJECT_SOURCE_DIR}/manager/*.cpp)
