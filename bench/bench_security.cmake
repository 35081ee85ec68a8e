# bench_security links the Security stand-in.
target_link_libraries(bench_security PRIVATE Security)
