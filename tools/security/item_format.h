/*
** item_format.h: an item printed as the Mac's `security` prints it: the keychain, version
** and class lines, then every attribute of its class with its type and value.
*/
#ifndef TOOLS_SECURITY_ITEM_FORMAT_H
#define TOOLS_SECURITY_ITEM_FORMAT_H

#include "tool.h"

namespace sectool {

/* Prints item to tool.out; a failed read is reported and its status given. */
OSStatus PrintItem(Tool &tool, SecKeychainItemRef item);

/* Reads item's secret into secret (the keychain may ask for its password). */
OSStatus CopySecret(Tool &tool, SecKeychainItemRef item, std::string &secret);

/* Writes bytes as an attribute value: "text" when every byte is printable, else
** 0xHEX  "text" with the unprintable bytes as octal escapes. */
void PrintValue(FILE *to, const std::string &bytes);

/* The secret as -w shows it: the text itself when printable, else lowercase hexadecimal. */
std::string BareSecret(const std::string &secret);

}  // namespace sectool

#endif
