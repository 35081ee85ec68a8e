// kchost: runs host scripts against the keychain plug-in loaded into the stand-in host.
#include <iostream>
#include <string>
#include <vector>

#include "Session.h"

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  kchost::Options options;
  try {
    options = kchost::parseCommandLine(args, KCHOST_DEFAULT_PLUGIN);
  } catch (const kchost::UsageError &error) {
    std::cerr << "kchost: " << error.what() << "\n" << kchost::usageText();
    return kchost::kExitUsage;
  }
  if (options.help) {
    std::cout << kchost::usageText();
    return kchost::kExitOk;
  }
  return kchost::runSession(options, std::cin, std::cout, std::cerr);
}
