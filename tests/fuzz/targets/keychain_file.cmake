# Opening and unlocking a keychain file of any content with the Security stand-in.
kc_add_fuzzer(NAME keychain_file SOURCES keychain_file_fuzz.cpp LIBS Security)
