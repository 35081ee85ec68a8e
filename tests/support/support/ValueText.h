// A host value as text, for tests that compare what a conversion made with what they expect:
//
//   nil                      nil
//   plain values and boxed   Integer 5, Int64 5, Double 2.5, Boolean true, String text
//   arrays                   [element, element]
//   Dictionaries             {key: value, key: value} in index order
//   Dates                    Date YYYY-MM-DD HH:MM:SS
//   FolderItems              FolderItem /path
//   other objects            their class name
#pragma once

#include <string>

#include "host/Value.h"

namespace kc_test {

std::string describeValue(const host::Value &value);

}  // namespace kc_test
