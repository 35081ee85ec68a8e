// Host exceptions: the classes "RuntimeException" and its subclasses "NilObjectException",
// "OutOfMemoryException" and "OutOfBoundsException", each with the string property "Message"
// (nil until set).
//
// "RuntimeRaiseException" (exception object) records the exception on the current host,
// keeping one reference, the way the host hands it to the calling program once the plug-in
// function has returned; a second raise before then replaces the first. Tests and tools read
// what was raised through the functions below.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/Object.h"
#include "host/Value.h"

namespace host {

struct RaisedException {
  std::string className;               // "NilObjectException", …
  std::optional<std::string> message;  // UTF-8; nullopt when "Message" is nil
};

// A new exception of the class with the message (UTF-8; none leaves "Message" nil), one
// reference for the caller; null for a class the current host does not know.
ObjectRef newException(std::string_view className, std::optional<std::string_view> message = std::nullopt);

// Raises a new exception of the class with the message on the current host, as a member of
// the host's own classes does; nothing without a host or for a class it does not know.
void raiseException(std::string_view className, std::string_view message);

// The class and message of an exception object; nullopt for a nil value or a non-object.
std::optional<RaisedException> describeException(const Value &exception);

// What the last member raised, taken off the current host (nothing is pending afterwards);
// nullopt when nothing was raised or there is no host.
std::optional<RaisedException> takeRaisedException();
bool exceptionPending();

}  // namespace host
