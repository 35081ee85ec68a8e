# bench_plugin is a host program with the plug-in built in: the host runtime's objects and
# the plug-in's static library (REALPluginMain called directly).
target_sources(bench_plugin PRIVATE $<TARGET_OBJECTS:host>)
target_link_libraries(bench_plugin PRIVATE host keychain_plugin_static)
