# The script parser and evaluator: any bytes as a script, parsed, and run over the host's
# own classes and the built-ins when it parses. The host's objects are sources of the
# target, so that none of its self-registering files is dropped.
kc_add_fuzzer(NAME script SOURCES script_fuzz.cpp $<TARGET_OBJECTS:host> LIBS kchost_core)
