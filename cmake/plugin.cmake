# The plug-in, built twice from the same sources:
#   KeychainPlugin.so       the loadable library the host dlopens; exports only REALPluginMain
#   keychain_plugin_static  the same code as a static library, for unit tests of internals
file(GLOB KC_PLUGIN_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/frame/*.cpp
  ${PROJECT_SOURCE_DIR}/bridge/*.cpp
  ${PROJECT_SOURCE_DIR}/keychain/*.cpp
  ${PROJECT_SOURCE_DIR}/manager/*.cpp)

add_library(keychain_plugin_objects OBJECT ${KC_PLUGIN_SOURCES})
target_include_directories(keychain_plugin_objects PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(keychain_plugin_objects PUBLIC CoreFoundation CoreServices CoreGraphics Security)
set_target_properties(keychain_plugin_objects PROPERTIES
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

add_library(KeychainPlugin MODULE $<TARGET_OBJECTS:keychain_plugin_objects>)
target_link_libraries(KeychainPlugin PRIVATE CoreFoundation CoreServices CoreGraphics Security)
target_link_options(KeychainPlugin PRIVATE
  -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/plugin.map -Wl,--no-undefined)
set_target_properties(KeychainPlugin PROPERTIES PREFIX "" LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/plugin.map)

add_library(keychain_plugin_static STATIC $<TARGET_OBJECTS:keychain_plugin_objects>)
target_include_directories(keychain_plugin_static PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(keychain_plugin_static PUBLIC CoreFoundation CoreServices CoreGraphics Security)
