// The built plug-in exports exactly one symbol, REALPluginMain, and takes the functions and
// constants of Keychain Services weakly: its dynamic symbol tables are read straight from the ELF files.
#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<char> ReadFile(const char *path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <typename T>
T At(const std::vector<char> &file, std::size_t offset) {
  T value{};
  if (offset + sizeof value <= file.size()) std::memcpy(&value, file.data() + offset, sizeof value);
  return value;
}

// One entry of a file's dynamic symbol table.
struct DynamicSymbol {
  std::string name;
  bool defined;
  unsigned binding;  // STB_GLOBAL, STB_WEAK, ...
  unsigned type;     // STT_FUNC, STT_OBJECT, ...
};

std::vector<DynamicSymbol> DynamicSymbols(const std::vector<char> &file) {
  std::vector<DynamicSymbol> symbols;
  const auto header = At<Elf32_Ehdr>(file, 0);
  for (unsigned s = 0; s < header.e_shnum; ++s) {
    const auto section = At<Elf32_Shdr>(file, header.e_shoff + s * sizeof(Elf32_Shdr));
    if (section.sh_type != SHT_DYNSYM) continue;
    const auto strings = At<Elf32_Shdr>(file, header.e_shoff + section.sh_link * sizeof(Elf32_Shdr));
    for (std::size_t i = 0; i < section.sh_size / sizeof(Elf32_Sym); ++i) {
      const auto symbol = At<Elf32_Sym>(file, section.sh_offset + i * sizeof(Elf32_Sym));
      if (symbol.st_name == 0 || strings.sh_offset + symbol.st_name >= file.size()) continue;
      symbols.push_back({file.data() + strings.sh_offset + symbol.st_name, symbol.st_shndx != SHN_UNDEF,
                         ELF32_ST_BIND(symbol.st_info), ELF32_ST_TYPE(symbol.st_info)});
    }
  }
  return symbols;
}

// Names of the defined global and weak symbols of the file's dynamic symbol table.
std::set<std::string> ExportedSymbols(const std::vector<char> &file) {
  std::set<std::string> names;
  for (const DynamicSymbol &symbol : DynamicSymbols(file))
    if (symbol.defined && (symbol.binding == STB_GLOBAL || symbol.binding == STB_WEAK)) names.insert(symbol.name);
  return names;
}

TEST(PluginSymbols, ExportsOnlyREALPluginMain) {
  const std::vector<char> file = ReadFile(KC_PLUGIN_PATH);
  ASSERT_GT(file.size(), sizeof(Elf32_Ehdr)) << KC_PLUGIN_PATH;
  ASSERT_EQ(std::memcmp(file.data(), ELFMAG, SELFMAG), 0);
  ASSERT_EQ(file[EI_CLASS], ELFCLASS32);
  EXPECT_EQ(ExportedSymbols(file), std::set<std::string>{"REALPluginMain"});
}

// Every Keychain Services function and constant the plug-in uses is bound weakly, so that the
// plug-in loads on a system that lacks any of them: each function and constant the plug-in
// takes from the Security library is a weak reference.
TEST(PluginSymbols, TakesEveryKeychainServicesSymbolWeakly) {
  const std::string plugin = KC_PLUGIN_PATH;
  const std::string security = plugin.substr(0, plugin.rfind('/')) + "/libSecurity.so";
  std::map<std::string, unsigned> securitySymbols;   // name -> STT_FUNC or STT_OBJECT
  for (const DynamicSymbol &symbol : DynamicSymbols(ReadFile(security.c_str())))
    if (symbol.defined && (symbol.type == STT_FUNC || symbol.type == STT_OBJECT))
      securitySymbols[symbol.name] = symbol.type;
  ASSERT_FALSE(securitySymbols.empty()) << security;

  std::map<unsigned, std::set<std::string>> taken;
  std::set<std::string> strong;
  for (const DynamicSymbol &symbol : DynamicSymbols(ReadFile(KC_PLUGIN_PATH))) {
    auto found = securitySymbols.find(symbol.name);
    if (symbol.defined || found == securitySymbols.end()) continue;
    taken[found->second].insert(symbol.name);
    if (symbol.binding != STB_WEAK) strong.insert(symbol.name);
  }
  EXPECT_GT(taken[STT_FUNC].size(), 20u) << "the plug-in's calls of Keychain Services";
  EXPECT_GT(taken[STT_OBJECT].size(), 100u) << "the constants the plug-in reads";
  EXPECT_EQ(strong, std::set<std::string>{}) << "bound strongly";
}

}  // namespace
