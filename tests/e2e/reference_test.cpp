// The reference in docs/reference.md against what the loaded plug-in registers: every
// method, constant and property of the module and the four classes stands there verbatim, and
// nothing stands there that is not registered.
//
// In the reference, a member is a heading "#### `Owner.declaration`" or a table row whose first
// cell is "`Owner.declaration`"; a property is written "Owner.name as Type".
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/PluginFixture.h"

namespace {

using Entries = std::set<std::string>;

template <typename Owner>
void addMembers(const Owner &owner, Entries &entries) {
  for (const auto &method : owner.methods()) entries.insert(owner.name() + "." + method.declarationText);
  for (const auto &constant : owner.constants()) entries.insert(owner.name() + "." + constant.declarationText);
  for (const auto &property : owner.properties())
    entries.insert(owner.name() + "." + property.name + " as " + property.type);
}

// The entries the reference names, read from its headings and first table cells.
Entries referenceEntries(const std::string &path) {
  std::ifstream file(path);
  EXPECT_TRUE(file.good()) << "cannot read " << path;
  static const std::regex entry(R"(^(?:#### |\| )`((?:KeychainManagerZEK|KeychainZEK|KeychainItemZEK|KeychainSearchZEK|KeychainSettingsZEK)\.[^`]+)`)");
  Entries entries;
  std::string line;
  bool inCode = false;
  while (std::getline(file, line)) {
    if (line.rfind("```", 0) == 0) inCode = !inCode;
    std::smatch match;
    if (!inCode && std::regex_search(line, match, entry)) entries.insert(match[1]);
  }
  return entries;
}

std::string listOf(const Entries &entries) {
  std::ostringstream out;
  for (const std::string &e : entries) out << "\n  " << e;
  return out.str();
}

class Reference : public kc_test::PluginTest {};

TEST_F(Reference, NamesEveryRegisteredMemberAndNothingElse) {
  Entries registered;
  for (const auto &module : plugin().modules()) addMembers(module, registered);
  for (const host::Class *cls : plugin().classes()) addMembers(*cls, registered);
  const Entries documented = referenceEntries(KC_REFERENCE_PATH);

  Entries missing, unknown;
  for (const std::string &e : registered)
    if (documented.count(e) == 0) missing.insert(e);
  for (const std::string &e : documented)
    if (registered.count(e) == 0) unknown.insert(e);
  EXPECT_TRUE(missing.empty()) << "registered but not in the reference:" << listOf(missing);
  EXPECT_TRUE(unknown.empty()) << "in the reference but not registered:" << listOf(unknown);
}

}  // namespace
