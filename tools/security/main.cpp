/*
** main.cpp: `security`, the keychain and password verbs of the Mac's command of that name.
*/
#include "tool.h"

int main(int argc, char **argv) {
    sectool::Tool tool{stdout, stderr, sectool::ReadSecretFromTerminal};
    return sectool::RunTool(tool, argc, argv);
}
