// Host objects: creation with zero-filled data and the constructor, reference counts, the
// destructor at the last unlock, live counts by class, and the object entries.

#include <gtest/gtest.h>

#include <cstring>

#include "host/Array.h"
#include "host/Entries.h"
#include "host/Object.h"
#include "sample_fixture.h"

namespace {

template <class F>
F resolved(const char *name) {
  return reinterpret_cast<F>(host_resolve(name));
}

long liveOf(const char *className) {
  auto live = host::liveObjectsByClass();
  auto found = live.find(className);
  return found == live.end() ? 0 : found->second;
}

TEST_F(SampleTest, NewInstanceHasZeroedDataAndRanItsConstructor) {
  auto newInstance = resolved<HostObject *(*)(const char *)>("PluginNewInstance");
  HostObject *object = newInstance("SampleWidget");
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(&host::classOf(object), plugin().findClass("SampleWidget"));
  EXPECT_EQ(host::referenceCount(object), 1);
  EXPECT_EQ(host::instanceData(object), reinterpret_cast<char *>(object) + 24);
  const sample::WidgetData *data = sample::widget(object);
  EXPECT_EQ(data->handle, 0);
  EXPECT_EQ(data->lasterror, 0);
  EXPECT_EQ(data->enabled, 0);
  EXPECT_EQ(data->made, 7);  // the constructor's mark
  host::unlockObject(object);
}

TEST_F(SampleTest, DestructorRunsWhenTheLastReferenceGoes) {
  auto lock = resolved<void (*)(HostObject *)>("REALLockObject");
  auto unlock = resolved<void (*)(HostObject *)>("REALUnlockObject");
  HostObject *object = host::newObject(*plugin().findClass("SampleWidget"));
  EXPECT_EQ(liveOf("SampleWidget"), 1);
  lock(object);
  lock(object);
  EXPECT_EQ(host::referenceCount(object), 3);
  unlock(object);
  unlock(object);
  EXPECT_EQ(sample::gDestroyed, 0);
  EXPECT_EQ(liveOf("SampleWidget"), 1);
  unlock(object);
  EXPECT_EQ(sample::gDestroyed, 1);
  EXPECT_EQ(liveOf("SampleWidget"), 0);
  lock(nullptr);  // nil is ignored
  unlock(nullptr);
}

// The last reference to the head of a long chain (each array holding the next) frees the
// whole chain, link after link, without one nested destructor call a link.
TEST_F(SampleTest, ALongChainIsFreedWithoutDeepRecursion) {
  host::Value chain = host::arrayValue(host::ArrayKind::Object, {});
  for (int i = 0; i < 200000; ++i) chain = host::arrayValue(host::ArrayKind::Object, {chain});
  EXPECT_GE(host::liveObjectCount(), 200001);
  chain = host::Value();
  EXPECT_EQ(host::liveObjectCount(), 0);
}

TEST_F(SampleTest, LiveCountsAreKeptPerClass) {
  std::vector<host::ObjectRef> objects;
  for (const char *name : {"SampleWidget", "SampleGadget", "SampleWidget"}) {
    objects.emplace_back(host::newObject(*hostInstance().findClass(name)), host::Ownership::Adopt);
  }
  EXPECT_EQ(liveOf("SampleWidget"), 2);
  EXPECT_EQ(liveOf("SampleGadget"), 1);
  host::ObjectRef copy = objects[0];
  objects.clear();
  EXPECT_EQ(liveOf("SampleWidget"), 1);
  EXPECT_EQ(liveOf("SampleGadget"), 0);
  EXPECT_EQ(host::referenceCount(copy.get()), 1);
}

TEST_F(SampleTest, UnknownClassesGiveNil) {
  EXPECT_EQ(resolved<HostObject *(*)(const char *)>("PluginNewInstance")("NoSuchClass"), nullptr);
  EXPECT_EQ(resolved<const void *(*)(const char *)>("pluginObjectType")("NoSuchClass"), nullptr);
  EXPECT_EQ(resolved<HostObject *(*)(const char *)>("PluginNewInstance")(nullptr), nullptr);
  EXPECT_TRUE(plugin().newInstance("NoSuchClass").isNil());
}

// A cached look-up answers as findClass does, and again after a class of the same name is
// defined on the host, which comes before the host's own class of that name.
TEST_F(SampleTest, ACachedClassLookUpFollowsAClassDefinedLater) {
  host::Host::ClassCache cache;
  const host::Class *own = hostInstance().findClass("Dictionary", cache);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own, hostInstance().findClass("Dictionary"));
  EXPECT_EQ(hostInstance().findClass("Dictionary", cache), own);
  host::ClassSpec spec;
  spec.name = "Dictionary";
  const host::Class &defined = hostInstance().defineClass(spec);
  EXPECT_EQ(hostInstance().findClass("Dictionary", cache), &defined);
  EXPECT_EQ(hostInstance().findClass("Dictionary"), &defined);
}

// A host class and a subclass of it, defined on this host only.
host::ClassSpec baseSpec() {
  host::ClassSpec spec;
  spec.name = "TestBase";
  spec.dataSize = 8;
  return spec;
}

host::ClassSpec derivedSpec() {
  host::ClassSpec spec = baseSpec();
  spec.name = "TestDerived";
  spec.superclass = "TestBase";
  return spec;
}

struct IsaCase {
  const char *objectClass;  // nullptr: a nil object
  const char *askedClass;
  bool isa;
};

const IsaCase kIsaCases[] = {
    {"SampleWidget", "SampleWidget", true},
    {"SampleWidget", "samplewidget", true},
    {"SampleWidget", "SampleGadget", false},
    {"TestDerived",  "TestBase",     true},
    {"TestBase",     "TestDerived",  false},
    {"TestDerived",  "TestDerived",  true},
    {nullptr,        "SampleWidget", false},
    {"SampleWidget", "NoSuchClass",  false},
};

void PrintTo(const IsaCase &c, std::ostream *os) {
  *os << (c.objectClass ? c.objectClass : "nil") << " isa " << c.askedClass;
}

class ObjectIsa : public SampleTest, public testing::WithParamInterface<IsaCase> {};

TEST_P(ObjectIsa, FollowsTheClassAndItsSuperclasses) {
  hostInstance().defineClass(baseSpec());
  hostInstance().defineClass(derivedSpec());
  auto objectType = resolved<const void *(*)(const char *)>("pluginObjectType");
  auto isa = resolved<bool (*)(HostObject *, const void *)>("RuntimeObjectIsa");
  const IsaCase &c = GetParam();
  host::Value object = c.objectClass ? plugin().newInstance(c.objectClass) : host::Value();
  EXPECT_EQ(isa(object.objectHandle(), objectType(c.askedClass)), c.isa);
}

INSTANTIATE_TEST_SUITE_P(Classes, ObjectIsa, testing::ValuesIn(kIsaCases));

// Host classes run constructors base first and destructors derived first.
std::vector<std::string> gCallbacks;
void baseConstructor(HostObject *) { gCallbacks.push_back("base+"); }
void baseDestructor(HostObject *) { gCallbacks.push_back("base-"); }
void derivedConstructor(HostObject *) { gCallbacks.push_back("derived+"); }
void derivedDestructor(HostObject *) { gCallbacks.push_back("derived-"); }

TEST_F(SampleTest, ConstructorsRunBaseFirstAndDestructorsDerivedFirst) {
  host::ClassSpec base = baseSpec();
  base.constructor = baseConstructor;
  base.destructor = baseDestructor;
  host::ClassSpec derived = derivedSpec();
  derived.constructor = derivedConstructor;
  derived.destructor = derivedDestructor;
  hostInstance().defineClass(base);
  hostInstance().defineClass(derived);
  gCallbacks.clear();
  plugin().newInstance("TestDerived");
  EXPECT_EQ(gCallbacks, (std::vector<std::string>{"base+", "derived+", "derived-", "base-"}));
}

}  // namespace
