/*
** tables.h: the row groups of the module KeychainManagerZEK that manager/ implements.
*/
#ifndef MANAGER_TABLES_H
#define MANAGER_TABLES_H

#include "frame/plugin_types.h"

extern const MethodTable GlobalServiceMethods;    /* module rows 10 to 18: ErrorMessageString to
                                                  ** ItemFromPersistentReference */
extern const MethodTable OpenDefaultMethods;      /* module rows 21 to 23: Open by file and by path, Default */
extern const MethodTable VersionMethods;          /* module row 24: "Version as integer" */
extern const MethodTable LockInteractionMethods;  /* module rows 25 and 26: LockAll, UserInteractionAllowed */
extern const MethodTable ItemQueryMethods;        /* module rows 27 to 34: DeleteItem to AddItem */
extern const MethodTable ConstantAccessorMethods; /* module rows 35 to 165: "kSecClass as string"
                                                  ** to "kSecUseKeychain as string" */
extern const ConstantTable ModuleConstants;       /* the module's 16 constants */
extern const PropertyTable ModuleProperties;      /* "LastError" */

#endif /* MANAGER_TABLES_H */
