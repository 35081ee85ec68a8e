# The persistent-reference decoder of the Security stand-in, fed forged references.
kc_add_fuzzer(NAME persistent_reference SOURCES persistent_reference_fuzz.cpp LIBS Security)
