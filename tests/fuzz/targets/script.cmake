# The script parser and evaluator: any bytes as a script, parsed, and run over the host's
# own classes and the built-ins when it parses (corpus: corpus/script). The host's objects
# are sources of the target, so that none of its self-registering files is dropped.
kc_add_fuzzer(script
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../script_fuzzer.cpp $<TARGET_OBJECTS:host>
  LIBS kchost_core)
