/*
** plugin_entry.h: the entry the host calls and the registration steps behind it.
*/
#ifndef FRAME_PLUGIN_ENTRY_H
#define FRAME_PLUGIN_ENTRY_H

#include "frame/host_calls.h"
#include "frame/plugin_types.h"

/* The exported entry: keeps the resolver, announces version 9, records the host version
** ("REALGetRBVersion", when the host has it) and runs PluginEntry. */
extern "C" void REALPluginMain(REALResolver resolver);

/* Registers KeychainManagerZEK, then KeychainSearchZEK, KeychainItemZEK, KeychainSettingsZEK
** and KeychainZEK; nothing when a table cannot hold its rows (AssembleDefinitionTables). */
void PluginEntry();

/* Rounds the record's data size up to a multiple of 16, writes it back, registers the record. */
void MyREALRegisterClass(REALclassDefinition *classDef);

#endif /* FRAME_PLUGIN_ENTRY_H */
