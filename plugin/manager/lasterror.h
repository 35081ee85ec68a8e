/*
** lasterror.h: the module's last-error value.
**
** Lasterror is 0 when the plug-in is loaded. Every module function that calls Keychain
** Services writes -1 into it first and the status of its call afterwards, so a function that
** returns before its call leaves -1 behind. Instance methods of the wrapper classes report
** through their own object's Lasterror field instead and leave this one alone. The host reads
** it through the module property "LastError".
*/
#ifndef MANAGER_LASTERROR_H
#define MANAGER_LASTERROR_H

#include <cstdint>

extern std::int32_t Lasterror;

/* Getter of the property "LastError": ignores its argument, gives Lasterror. */
std::int32_t GetLasterror(std::int32_t unused);

#endif /* MANAGER_LASTERROR_H */
