// The built plug-in exports exactly one symbol, REALPluginMain: its dynamic symbol table is
// read straight from the ELF file.
#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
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

// Names of the defined global and weak symbols of the file's dynamic symbol table.
std::set<std::string> ExportedSymbols(const std::vector<char> &file) {
  std::set<std::string> names;
  const auto header = At<Elf32_Ehdr>(file, 0);
  for (unsigned s = 0; s < header.e_shnum; ++s) {
    const auto section = At<Elf32_Shdr>(file, header.e_shoff + s * sizeof(Elf32_Shdr));
    if (section.sh_type != SHT_DYNSYM) continue;
    const auto strings = At<Elf32_Shdr>(file, header.e_shoff + section.sh_link * sizeof(Elf32_Shdr));
    for (std::size_t i = 0; i < section.sh_size / sizeof(Elf32_Sym); ++i) {
      const auto symbol = At<Elf32_Sym>(file, section.sh_offset + i * sizeof(Elf32_Sym));
      const unsigned binding = ELF32_ST_BIND(symbol.st_info);
      if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
      if (strings.sh_offset + symbol.st_name < file.size())
        names.insert(file.data() + strings.sh_offset + symbol.st_name);
    }
  }
  return names;
}

TEST(PluginSymbols, ExportsOnlyREALPluginMain) {
  const std::vector<char> file = ReadFile(KC_PLUGIN_PATH);
  ASSERT_GT(file.size(), sizeof(Elf32_Ehdr)) << KC_PLUGIN_PATH;
  ASSERT_EQ(std::memcmp(file.data(), ELFMAG, SELFMAG), 0);
  ASSERT_EQ(file[EI_CLASS], ELFCLASS32);
  EXPECT_EQ(ExportedSymbols(file), std::set<std::string>{"REALPluginMain"});
}

}  // namespace
