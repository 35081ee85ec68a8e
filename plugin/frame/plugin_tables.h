/*
** plugin_tables.h: the definition records the plug-in registers, and the step that fills
** their tables from the row groups of the files that implement the members.
**
** The records and their tables are static and writable and live as long as the plug-in is
** loaded; the host keeps pointers into them.
*/
#ifndef FRAME_PLUGIN_TABLES_H
#define FRAME_PLUGIN_TABLES_H

#include "frame/plugin_types.h"

extern REALmoduleDefinition KeychainModule;         /* KeychainManagerZEK */
extern REALclassDefinition KeychainSearchClass;     /* KeychainSearchZEK */
extern REALclassDefinition KeychainItemClass;       /* KeychainItemZEK */
extern REALclassDefinition KeychainSettingsClass;   /* KeychainSettingsZEK */
extern REALclassDefinition KeychainClass;           /* KeychainZEK */

/*
** Copies every record's row groups, in table order, into the record's table and sets its
** counts, constructor and destructor. Runs before registration; running it again gives the
** same tables. False when the groups of any table hold more rows than it has room for: that
** table is then left empty and the plug-in registers nothing, so a row never goes missing
** unnoticed.
*/
bool AssembleDefinitionTables();

/* Copies the rows of groups (a list ending in null) into table, in order, and sets *count;
** false, with *count 0 and nothing copied, when they are more than capacity rows. */
bool CollectRows(REALmethodDefinition *table, unsigned capacity, const MethodTable *const *groups,
                 std::uint32_t *count);
bool CollectRows(REALconstant *table, unsigned capacity, const ConstantTable *const *groups,
                 std::uint32_t *count);
bool CollectRows(REALproperty *table, unsigned capacity, const PropertyTable *const *groups,
                 std::uint32_t *count);

#endif /* FRAME_PLUGIN_TABLES_H */
