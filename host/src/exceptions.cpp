// Host exceptions: the exception classes with their "Message" property, the entry
// "RuntimeRaiseException", and the readers tests use to see what was raised.
//
// "Message" has standard access: the instance data holds the string handle with one
// reference of its own, released by RuntimeException's destructor (which also runs for the
// subclasses, whose instance data has the same layout).

#include "host/Call.h"
#include "host/Class.h"
#include "host/Entries.h"
#include "host/Exception.h"
#include "host/Host.h"
#include "host/String.h"

namespace host {
namespace {

struct ExceptionData {
  HostString *message;  // one reference, or nil
};

void destroyException(HostObject *exception) {
  unlockString(instanceData<ExceptionData>(exception)->message);
  instanceData<ExceptionData>(exception)->message = nullptr;
}

ClassSpec exceptionClass(const char *name, const char *superclass) {
  ClassSpec spec;
  spec.name = name;
  spec.superclass = superclass;
  spec.dataSize = sizeof(ExceptionData);
  if (*superclass == '\0') {
    spec.destructor = destroyException;
    spec.properties = {{"Message", "String", static_cast<std::uint32_t>(offsetof(ExceptionData, message))}};
  }
  return spec;
}

ClassSpec runtimeException() { return exceptionClass("RuntimeException", ""); }
ClassSpec nilObjectException() { return exceptionClass("NilObjectException", "RuntimeException"); }
ClassSpec outOfMemoryException() { return exceptionClass("OutOfMemoryException", "RuntimeException"); }
ClassSpec outOfBoundsException() { return exceptionClass("OutOfBoundsException", "RuntimeException"); }
HOST_CLASS(runtimeException);
HOST_CLASS(nilObjectException);
HOST_CLASS(outOfMemoryException);
HOST_CLASS(outOfBoundsException);

// The language's own run-time faults, as host programs catch them.
ClassSpec typeMismatchException() { return exceptionClass("TypeMismatchException", "RuntimeException"); }
ClassSpec illegalCastException() { return exceptionClass("IllegalCastException", "RuntimeException"); }
ClassSpec unsupportedOperationException() { return exceptionClass("UnsupportedOperationException", "RuntimeException"); }
ClassSpec invalidArgumentException() { return exceptionClass("InvalidArgumentException", "RuntimeException"); }
ClassSpec divisionByZeroException() { return exceptionClass("DivisionByZeroException", "RuntimeException"); }
HOST_CLASS(typeMismatchException);
HOST_CLASS(illegalCastException);
HOST_CLASS(unsupportedOperationException);
HOST_CLASS(invalidArgumentException);
HOST_CLASS(divisionByZeroException);

// Records the exception on the current host with one reference of the host's own; the
// caller's reference stays the caller's. Nil, or no host, records nothing.
void entryRaiseException(HostObject *exception) {
  Host *host = Host::current();
  if (exception == nullptr || host == nullptr) return;
  host->setPendingException(Value::object(exception, Ownership::Retain));
}

HOST_ENTRY("RuntimeRaiseException", entryRaiseException);

}  // namespace

void raiseException(std::string_view className, std::string_view message) {
  Host *host = Host::current();
  if (host == nullptr) return;
  ObjectRef exception = newException(className, message);
  if (exception) host->setPendingException(Value::object(exception.release(), Ownership::Adopt));
}

ObjectRef newException(std::string_view className, std::optional<std::string_view> message) {
  Host *host = Host::current();
  const Class *found = host ? host->findClass(className) : findHostClass(className);
  if (found == nullptr) return {};
  ObjectRef exception(newObject(*found), Ownership::Adopt);
  if (exception && message) {
    setMember(Value::object(exception.get(), Ownership::Retain), "Message", stringValue(*message));
  }
  return exception;
}

std::optional<RaisedException> describeException(const Value &exception) {
  if (exception.kind() != Kind::Object) return std::nullopt;
  RaisedException described{classOf(exception.objectHandle()).name(), std::nullopt};
  const PropertyInfo *message = classOf(exception.objectHandle()).findProperty("Message");
  if (message != nullptr) described.message = utf8Text(readProperty(*message, exception.objectHandle()));
  return described;
}

std::optional<RaisedException> takeRaisedException() {
  Host *host = Host::current();
  if (host == nullptr) return std::nullopt;
  return describeException(host->takePendingException());
}

bool exceptionPending() {
  const Host *host = Host::current();
  return host != nullptr && host->hasPendingException();
}

}  // namespace host
