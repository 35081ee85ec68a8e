/*
** tables.h: the row groups of the keychain objects, which the frame collects into the module
** and class records in table order, and the constructor and destructors of their classes.
*/
#ifndef KEYCHAIN_TABLES_H
#define KEYCHAIN_TABLES_H

#include "frame/plugin_types.h"
#include "keychain/wrapper.h"

/* Module KeychainManagerZEK: row 1 (AllItems), rows 2 to 9 (the password finds and adds),
** rows 19 and 20 (the two SearchCreateFromAttributes). */
extern const MethodTable AllItemsModuleMethods;
extern const MethodTable PasswordModuleMethods;
extern const MethodTable SearchModuleMethods;

/* KeychainZEK: row 1 (IsUnlocked), row 2 (AllItems) and rows 3 to 10 (the same functions as
** the module's rows 1 to 9, with the instance as the keychain), rows 11 to 19 (Path to
** Settings). */
extern const MethodTable KeychainLeadMethods;
extern const MethodTable AllItemsKeychainMethods;
extern const MethodTable PasswordKeychainMethods;
extern const MethodTable KeychainMethods;
extern const ConstantTable KeychainConstants;
extern const PropertyTable KeychainProperties;

/* KeychainSettingsZEK: four properties; constructor KeychainSettingsConstructor. */
extern const PropertyTable KeychainSettingsProperties;

/* KeychainItemZEK: twelve methods, 28 constants, two properties. */
extern const MethodTable KeychainItemMethods;
extern const ConstantTable KeychainItemConstants;
extern const PropertyTable KeychainItemProperties;

/* KeychainSearchZEK: one method (NextItem), two properties. */
extern const MethodTable KeychainSearchMethods;
extern const PropertyTable KeychainSearchProperties;

/* Constructor and destructors (keychain/wrapper.h): KeychainSettingsConstructor,
** KeychainDestructor, KeychainItemDestructor, KeychainSearchDestructor. */

#endif /* KEYCHAIN_TABLES_H */
