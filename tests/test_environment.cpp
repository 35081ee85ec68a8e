/*
** test_environment.cpp: linked into every GoogleTest program. Lock state stays in each
** process (KC_SECURITY_SESSION=off), as the tests expect of a new process, and nothing a
** test unlocks reaches the user's keyring; the programs it starts inherit the setting. A
** value already in the environment is kept, and the tests of the shared session set their
** own before their first keychain call.
*/
#include <cstdlib>

namespace {

[[maybe_unused]] const bool kSessionOff = setenv("KC_SECURITY_SESSION", "off", 0) == 0;

}  // namespace
