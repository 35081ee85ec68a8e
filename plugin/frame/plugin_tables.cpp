/*
** plugin_tables.cpp: the module record and the four class records, and the collection of
** their tables from the row groups that the implementing files hold.
**
** Each record's table is a list of row groups in the order the host sees the rows; a group
** is a run of rows defined next to the functions they name. The lists end in a null entry.
*/
#include "frame/plugin_tables.h"

#include <cstddef>

#include "keychain/tables.h"
#include "manager/tables.h"

namespace {

/* Capacities of the writable tables: the full member sets of the module and the classes. */
enum : unsigned {
  kModuleMethods = 165, kModuleConstants = 16, kModuleProperties = 1,
  kSearchMethods = 1,   kSearchConstants = 1,   kSearchProperties = 2,
  kItemMethods = 12,    kItemConstants = 28,    kItemProperties = 2,
  kSettingsMethods = 1, kSettingsConstants = 1, kSettingsProperties = 4,
  kKeychainMethods = 19, kKeychainConstants = 3, kKeychainProperties = 2
};

REALmethodDefinition SharedMethods[kModuleMethods];
REALconstant Constants[kModuleConstants];
REALproperty SharedProperties[kModuleProperties];

REALmethodDefinition SearchMethods[kSearchMethods];
REALconstant SearchConstants[kSearchConstants];
REALproperty SearchProperties[kSearchProperties];
REALmethodDefinition ItemMethods[kItemMethods];
REALconstant ItemConstants[kItemConstants];
REALproperty ItemProperties[kItemProperties];
REALmethodDefinition SettingsMethods[kSettingsMethods];
REALconstant SettingsConstants[kSettingsConstants];
REALproperty SettingsProperties[kSettingsProperties];
REALmethodDefinition KeychainMethodRows[kKeychainMethods];
REALconstant KeychainConstantRows[kKeychainConstants];
REALproperty KeychainPropertyRows[kKeychainProperties];

/* ---- Row groups, in table order. keychain/ adds its groups to these lists. ---- */

/* KeychainManagerZEK methods: 1 AllItems; 2-9 passwords; 10-18 global services; 19-20
** searches; 21-23 Open, Open, Default; 24 Version; 25-26 LockAll, UserInteractionAllowed;
** 27-34 item queries; 35-165 constant accessors. */
const MethodTable *const ModuleMethodGroups[] = {
  &AllItemsModuleMethods,
  &PasswordModuleMethods,
  &GlobalServiceMethods,
  &SearchModuleMethods,
  &OpenDefaultMethods,
  &VersionMethods,
  &LockInteractionMethods,
  &ItemQueryMethods,
  &ConstantAccessorMethods,
  nullptr
};
const ConstantTable *const ModuleConstantGroups[] = {
  &ModuleConstants,
  nullptr
};
const PropertyTable *const ModulePropertyGroups[] = {
  &ModuleProperties,
  nullptr
};

/* KeychainSearchZEK: one method; properties Handle, Lasterror. */
const MethodTable *const SearchMethodGroups[] = {
  &KeychainSearchMethods,
  nullptr
};
const ConstantTable *const SearchConstantGroups[] = {
  nullptr
};
const PropertyTable *const SearchPropertyGroups[] = {
  &KeychainSearchProperties,
  nullptr
};

/* KeychainItemZEK: 12 methods, 28 constants; properties Handle, Lasterror. */
const MethodTable *const ItemMethodGroups[] = {
  &KeychainItemMethods,
  nullptr
};
const ConstantTable *const ItemConstantGroups[] = {
  &KeychainItemConstants,
  nullptr
};
const PropertyTable *const ItemPropertyGroups[] = {
  &KeychainItemProperties,
  nullptr
};

/* KeychainSettingsZEK: properties version, lockInterval, lockOnSleep, useLockInterval. */
const MethodTable *const SettingsMethodGroups[] = {
  nullptr
};
const ConstantTable *const SettingsConstantGroups[] = {
  nullptr
};
const PropertyTable *const SettingsPropertyGroups[] = {
  &KeychainSettingsProperties,
  nullptr
};

/* KeychainZEK methods: 1 lead; 2 AllItems; 3-10 passwords; 11-19 keychain methods;
** 3 constants; properties Handle, Lasterror. */
const MethodTable *const KeychainMethodGroups[] = {
  &KeychainLeadMethods,
  &AllItemsKeychainMethods,
  &PasswordKeychainMethods,
  &KeychainMethods,
  nullptr
};
const ConstantTable *const KeychainConstantGroups[] = {
  &KeychainConstants,
  nullptr
};
const PropertyTable *const KeychainPropertyGroups[] = {
  &KeychainProperties,
  nullptr
};

/* Constructors and destructors of the classes. keychain/ adds its rows to this list. */
struct ClassFunctions {
  REALclassDefinition *record;
  REALproc constructor;
  REALproc destructor;
};
ClassFunctions ClassFunctionRows[] = {
  /* record                  constructor                             destructor */
  {&KeychainSearchClass,     nullptr,                                REALfn(KeychainSearchDestructor)},
  {&KeychainItemClass,       nullptr,                                REALfn(KeychainItemDestructor)},
  {&KeychainSettingsClass,   REALfn(KeychainSettingsConstructor),    nullptr},
  {&KeychainClass,           nullptr,                                REALfn(KeychainDestructor)},
  {nullptr,                  nullptr,                                nullptr}
};

/* ---- Collection ---- */

template <typename Row, typename Group>
bool Collect(Row *table, unsigned capacity, const Group *const *groups, std::uint32_t *count) {
  unsigned rows = 0;
  for (const Group *const *group = groups; *group != nullptr; ++group) {
    if ((*group)->count > capacity - rows) {
      *count = 0;
      return false;
    }
    rows += (*group)->count;
  }
  rows = 0;
  for (; *groups != nullptr; ++groups)
    for (unsigned i = 0; i < (*groups)->count; ++i) table[rows++] = (*groups)->rows[i];
  *count = rows;
  return true;
}

template <typename Row, std::size_t N, typename Group>
bool Collect(Row (&table)[N], const Group *const *groups, std::uint32_t *count) {
  return Collect(table, static_cast<unsigned>(N), groups, count);
}

struct ClassTables {
  REALclassDefinition *record;
  REALmethodDefinition *methods; unsigned methodCapacity; const MethodTable *const *methodGroups;
  REALconstant *constants;       unsigned constantCapacity; const ConstantTable *const *constantGroups;
  REALproperty *properties;      unsigned propertyCapacity; const PropertyTable *const *propertyGroups;
};

bool CollectClass(const ClassTables &t) {
  bool fits = Collect(t.methods, t.methodCapacity, t.methodGroups, &t.record->methodCount);
  fits &= Collect(t.constants, t.constantCapacity, t.constantGroups, &t.record->constantCount);
  fits &= Collect(t.properties, t.propertyCapacity, t.propertyGroups, &t.record->propertyCount);
  return fits;
}

}  // namespace

bool CollectRows(REALmethodDefinition *table, unsigned capacity, const MethodTable *const *groups,
                 std::uint32_t *count) {
  return Collect(table, capacity, groups, count);
}
bool CollectRows(REALconstant *table, unsigned capacity, const ConstantTable *const *groups,
                 std::uint32_t *count) {
  return Collect(table, capacity, groups, count);
}
bool CollectRows(REALproperty *table, unsigned capacity, const PropertyTable *const *groups,
                 std::uint32_t *count) {
  return Collect(table, capacity, groups, count);
}

REALmoduleDefinition KeychainModule = {
  kPluginVersion, "KeychainManagerZEK",
  SharedMethods, 0, Constants, 0, SharedProperties, 0,
  {0, 0, 0, 0}
};

#define CLASS_RECORD(name, methods, constants, properties)                      \
  { kPluginVersion, name, 0, 20, 0, nullptr, nullptr, properties, 0, methods, 0, \
    {0, 0, 0, 0, 0, 0, 0}, constants, 0, kClassFlags, {0, 0, 0, 0} }

REALclassDefinition KeychainSearchClass =
    CLASS_RECORD("KeychainSearchZEK", SearchMethods, SearchConstants, SearchProperties);
REALclassDefinition KeychainItemClass =
    CLASS_RECORD("KeychainItemZEK", ItemMethods, ItemConstants, ItemProperties);
REALclassDefinition KeychainSettingsClass =
    CLASS_RECORD("KeychainSettingsZEK", SettingsMethods, SettingsConstants, SettingsProperties);
REALclassDefinition KeychainClass =
    CLASS_RECORD("KeychainZEK", KeychainMethodRows, KeychainConstantRows, KeychainPropertyRows);

#undef CLASS_RECORD

bool AssembleDefinitionTables() {
  bool fits = Collect(SharedMethods, ModuleMethodGroups, &KeychainModule.methodCount);
  fits &= Collect(Constants, ModuleConstantGroups, &KeychainModule.constantCount);
  fits &= Collect(SharedProperties, ModulePropertyGroups, &KeychainModule.propertyCount);

  static const ClassTables classes[] = {
    {&KeychainSearchClass, SearchMethods, kSearchMethods, SearchMethodGroups,
     SearchConstants, kSearchConstants, SearchConstantGroups,
     SearchProperties, kSearchProperties, SearchPropertyGroups},
    {&KeychainItemClass, ItemMethods, kItemMethods, ItemMethodGroups,
     ItemConstants, kItemConstants, ItemConstantGroups,
     ItemProperties, kItemProperties, ItemPropertyGroups},
    {&KeychainSettingsClass, SettingsMethods, kSettingsMethods, SettingsMethodGroups,
     SettingsConstants, kSettingsConstants, SettingsConstantGroups,
     SettingsProperties, kSettingsProperties, SettingsPropertyGroups},
    {&KeychainClass, KeychainMethodRows, kKeychainMethods, KeychainMethodGroups,
     KeychainConstantRows, kKeychainConstants, KeychainConstantGroups,
     KeychainPropertyRows, kKeychainProperties, KeychainPropertyGroups},
  };
  for (const ClassTables &t : classes) fits &= CollectClass(t);

  for (const ClassFunctions &f : ClassFunctionRows) {
    if (f.record == nullptr) continue;
    f.record->constructor = f.constructor;
    f.record->destructor = f.destructor;
  }
  return fits;
}
