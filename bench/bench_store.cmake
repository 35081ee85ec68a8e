# bench_store links the Security stand-in and reaches the file and the cipher directly.
target_link_libraries(bench_store PRIVATE Security PkgConfig::SQLITE3 PkgConfig::SODIUM)
