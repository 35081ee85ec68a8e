# bench_bridge is a host program: the host runtime's objects, the built plug-in, the Security stand-in,
# and the raw file for the listing's base.
target_sources(bench_bridge PRIVATE $<TARGET_OBJECTS:host>)
target_link_libraries(bench_bridge PRIVATE host CoreFoundation Security PkgConfig::SQLITE3)
target_compile_definitions(bench_bridge PRIVATE KC_PLUGIN_PATH="${CMAKE_BINARY_DIR}/lib/KeychainPlugin.so")
add_dependencies(bench_bridge KeychainPlugin)
