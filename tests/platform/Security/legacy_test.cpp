/*
** legacy_test.cpp: the older-system build of the library, picked at load time through
** LD_LIBRARY_PATH as a program on an older system would get it, has the classic calls but
** not the dictionary item calls.
*/
#include <gtest/gtest.h>

#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

/* Runs the probe with LD_LIBRARY_PATH set to folder (none when empty); its exit status. */
int RunProbe(const std::string &folder) {
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; e++)
        if (std::string(*e).compare(0, 16, "LD_LIBRARY_PATH=") != 0) env.emplace_back(*e);
    if (!folder.empty()) env.push_back("LD_LIBRARY_PATH=" + folder);
    std::vector<char *> envp;
    for (std::string &e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    char probe[] = KC_LEGACY_PROBE;
    char *argv[] = {probe, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, probe, nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int how = 0;
    waitpid(pid, &how, 0);
    return WIFEXITED(how) ? WEXITSTATUS(how) : -2;
}

TEST(LegacyBuild, LacksOnlyTheDictionaryItemCalls) {
    EXPECT_EQ(RunProbe(""), 0) << "the full build has the dictionary calls";
    EXPECT_EQ(RunProbe(KC_LEGACY_FOLDER), 1) << "the older build answers the classic calls only";
}

}  // namespace
