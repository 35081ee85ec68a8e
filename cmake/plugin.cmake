# The plug-in, built twice from the same sources:
#   KeychainPlugin.so       the loadable library the host dlopens; exports only REALPluginMain
#   keychain_plugin_static  the same code as a static library, for unit tests of internals
include(${PROJECT_SOURCE_DIR}/cmake/plugin_sources.cmake)

add_library(keychain_plugin_objects OBJECT ${KC_PLUGIN_SOURCES})
target_include_directories(keychain_plugin_objects PUBLIC ${KC_PLUGIN_INCLUDE_DIR})
target_link_libraries(keychain_plugin_objects PUBLIC CoreFoundation CoreServices CoreGraphics Security)
set_target_properties(keychain_plugin_objects PROPERTIES
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

add_library(KeychainPlugin MODULE $<TARGET_OBJECTS:keychain_plugin_objects>)
target_link_libraries(KeychainPlugin PRIVATE CoreFoundation CoreServices CoreGraphics Security)
# Every Keychain Services function is bound weakly (plugin/frame/keychain_services.h), and a linker
# that drops libraries "as needed" drops one referenced only weakly; Security stays needed,
# so that the weak references find it at run time.
target_link_options(KeychainPlugin PRIVATE LINKER:--no-as-needed
  -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/plugin.map -Wl,--no-undefined)
set_target_properties(KeychainPlugin PROPERTIES PREFIX "" LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/plugin.map)

add_library(keychain_plugin_static STATIC $<TARGET_OBJECTS:keychain_plugin_objects>)
target_include_directories(keychain_plugin_static PUBLIC ${KC_PLUGIN_INCLUDE_DIR})
target_link_libraries(keychain_plugin_static PUBLIC CoreFoundation CoreServices CoreGraphics Security)
target_link_options(keychain_plugin_static INTERFACE LINKER:--no-as-needed)
