// The plug-in and fixture of the language's tests.
//
// TestZEK members: Twice(x as integer) as integer; Kind(x as integer|double|boolean) as
// integer (1, 2, 3); Same(a as integer) and Same(b as int32) (ambiguous); Bump(byref n as
// integer); Level as integer (assignable); NewCounter() as CounterZEK; LeakCounter() as
// integer (makes a CounterZEK it never releases); Greet(name as string) as string ("hello
// " + name); Join(parts() as string) as string (each part and ";"); Sum(values() as integer);
// Count(items() as string|integer|CounterZEK) (-1, -2, the element count); Fill(text as
// string, byref block as memoryblock); Fail(message as string) (raises NilObjectException);
// Nothing as string (hands back no string); Boxed() as Variant() (Variants 5, "s", nil, true);
// constants Answer = 42, Negative = -25300; property Count (7). CounterZEK: property Value (standard, Integer at 0); Add(n as integer)
// as integer; Scaled(f as integer) as integer (assignable: Value = assigned / f); constant
// Limit = 10.
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "Interpreter.h"
#include "Parser.h"
#include "support/PluginFixture.h"

namespace kchost {

void testPluginMain(void *(*resolve)(const char *));
// Gives up the counter LeakCounter kept.
void releaseLeakedCounter();

// A host with the test plug-in and an interpreter printing into out_; the fixture's
// TearDown releases the variables and fails the test when anything leaked.
class ScriptTest : public kc_test::HostTest {
 protected:
  void load() override {
    plugin_ = host::Plugin::fromMain(testPluginMain);
    interpreter_ = std::make_unique<Interpreter>(plugin_.get(), out_);
  }
  void unload() override {
    interpreter_.reset();
    plugin_.reset();
  }
  void releaseValues() override {
    if (interpreter_) interpreter_->clearVariables();
  }

  // Runs the lines in order and gives what they printed.
  std::string run(const std::string &script) {
    out_.str("");
    for (const StmtPtr &stmt : parseScript(script)) interpreter_->execute(*stmt);
    return out_.str();
  }

  std::ostringstream out_;
  std::unique_ptr<host::Plugin> plugin_;
  std::unique_ptr<Interpreter> interpreter_;
};

}  // namespace kchost
