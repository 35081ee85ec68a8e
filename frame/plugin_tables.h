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
** same tables.
*/
void AssembleDefinitionTables();

#endif /* FRAME_PLUGIN_TABLES_H */
