/*
 * Plays the programming server inside the test process: a class factory registered with COM hands
 * out one server object, which hands out one device, which hands out one programming interface.
 * The objects share the FakeServer that owns them; they take their answers from its script and put
 * what they receive in its public fields and call list. The interface methods of the server,
 * device and programming objects fill their out parameters first and end in Record, which stores
 * the call and picks the HRESULT. A scripted failure can therefore arrive together with filled
 * outputs. Script changes count from the next call on, because nothing is cached.
 */
#include "tests/server_steps/fake_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace quorvik;

namespace {

// The objects live as long as the fake; references only count.
template <typename Interface>
class FakeObject : public Interface {
 public:
  FakeObject(FakeServer& owner, const IID& iid) : owner_(owner), iid_(iid) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    // Answers just for the interface the object was built with and IUnknown. On success the caller
    // owns one reference; on refusal the out pointer is null, as COM requires.
    if (iid == iid_ || iid == IID_IUnknown) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override { return --references_; }

 protected:
  FakeServer& owner_;

 private:
  IID iid_;
  ULONG references_ = 0;
};

// `size` must be the byte width of `type`, since the copy is count * size bytes: six VT_I2
// elements at size 2 copy 12 bytes. The receiver owns the array and has to destroy it.
SAFEARRAY* VectorOf(VARTYPE type, const void* elements, std::size_t count, std::size_t size) {
  SAFEARRAY* array = SafeArrayCreateVector(type, 0, static_cast<ULONG>(count));
  // The data pointer of an empty std::vector may be null, which memcpy does not accept even for
  // zero bytes.
  if (count > 0) {
    std::memcpy(array->pvData, elements, count * size);
  }
  return array;
}

// SysAllocString copies up to the first null character; the receiver owns the copy and frees it.
BSTR NameOf(const std::u16string& name) {
  return SysAllocString(name.c_str());
}

}  // namespace

class FakeProgramming : public FakeObject<ICodeProgrammingInterface> {
 public:
  FakeProgramming(FakeServer& owner) : FakeObject(owner, IID_ICodeProgrammingInterface) {}

  HRESULT AcquireProgrammingGroup(std::uint32_t deviceTag, const UUID* groupId,
                                  std::uint32_t* groupHandle, ServerStatus* status) override {
    // Appended, not overwritten, so that a test can compare the identifiers of two runs.
    owner_.groupIdsSeen.push_back(*groupId);
    *groupHandle = 0x5A5A;
    *status = owner_.script.groupStatus;
    return owner_.Record("AcquireProgrammingGroup", {deviceTag});
  }
  // The array belongs to the caller, who may unlock and destroy it after the call. Its descriptor,
  // lock count and bytes are therefore copied while the call runs.
  HRESULT ProgramCodeFlash(std::uint32_t startAddress, std::uint32_t length, SAFEARRAY* block,
                           ServerStatus* status) override {
    FlashDataSeen seen{
        block->vt, block->rgsabound[0].lLbound, block->rgsabound[0].cElements, block->cLocks, {}};
    const auto* data = static_cast<const std::uint8_t*>(block->pvData);
    // Takes the element count as the byte count, which holds for one-byte elements such as VT_UI1.
    seen.bytes.assign(data, data + seen.elementCount);
    owner_.flashDataSeen = std::move(seen);
    *status = owner_.script.flashStatus;
    // Records the length argument as given; the array's own element count is kept apart in
    // flashDataSeen, so a test can check both.
    return owner_.Record("ProgramCodeFlash", {startAddress, length});
  }
  HRESULT RequestReset(ServerStatus* status) override {
    *status = owner_.script.resetStatus;
    return owner_.Record("RequestReset", {});
  }
};

class FakeDevice : public FakeObject<IDeviceInterface> {
 public:
  FakeDevice(FakeServer& owner, FakeProgramming& programming)
      : FakeObject(owner, IID_IDeviceInterface), programming_(programming) {}

  HRESULT OpenCodeProgrammingByKey(const std::uint8_t* key,
                                   ICodeProgrammingInterface** programming) override {
    // Reads exactly eight bytes, so the caller must pass at least that many. The key goes to
    // keySeen and the recorded call has no arguments.
    owner_.keySeen.assign(key, key + 8);
    return Open("OpenCodeProgrammingByKey", {}, programming);
  }
  HRESULT OpenCodeProgramming(std::uint16_t accessDomain, std::uint16_t identityId,
                              ICodeProgrammingInterface** programming) override {
    return Open("OpenCodeProgramming", {accessDomain, identityId}, programming);
  }

 private:
  // The common end of both ways to open. The interface and the HRESULT are scripted independently:
  // with openProgrammingGivesInterface off and no failure set, the caller gets S_OK and a null
  // pointer.
  HRESULT Open(const std::string& operation, std::vector<std::uint64_t> arguments,
               ICodeProgrammingInterface** programming) {
    *programming = nullptr;
    if (owner_.script.openProgrammingGivesInterface) {
      *programming = &programming_;
      // The reference belongs to the caller, who releases it.
      programming_.AddRef();
    }
    return owner_.Record(operation, std::move(arguments));
  }
  FakeProgramming& programming_;
};

class FakeServerObject : public FakeObject<IServer> {
 public:
  FakeServerObject(FakeServer& owner, FakeDevice& device)
      : FakeObject(owner, IID_IServer), device_(device) {}

  HRESULT GetIdentities(std::uint16_t accessDomain, std::uint16_t accessSubdomain,
                        std::int32_t reserved1, std::int32_t reserved2, std::int32_t reserved3,
                        SAFEARRAY** identities) override {
    const ServerScript& script = owner_.script;
    *identities = script.identityArray ? script.identityArray()
                                       : VectorOf(VT_I2, script.identityElements.data(),
                                                  script.identityElements.size(), 2);
    // The signed reserved values are sign-extended to 64 bits, so -1 is recorded as
    // 0xFFFFFFFFFFFFFFFF.
    return owner_.Record(
        "GetIdentities",
        {accessDomain, accessSubdomain, static_cast<std::uint64_t>(reserved1),
         static_cast<std::uint64_t>(reserved2), static_cast<std::uint64_t>(reserved3)});
  }
  HRESULT GetAccessLevelName(std::uint16_t accessLevel, BSTR* name) override {
    // nullNames wins over the scripted names, and a level without a scripted name gets a made-up
    // one: level 7 becomes "Level 7".
    const auto known = owner_.script.accessLevelNames.find(accessLevel);
    *name = owner_.script.nullNames ? nullptr
            : known != owner_.script.accessLevelNames.end()
                ? NameOf(known->second)
                : NameOf(u"Level " + ToText(accessLevel));
    return owner_.Record("GetAccessLevelName", {accessLevel});
  }
  HRESULT GetIdentityName(std::uint16_t identityGroup, std::uint16_t identityId,
                          BSTR* name) override {
    // Looks up group and id as a pair; without an entry, group 2 and id 9 give "Identity 2.9".
    const auto known = owner_.script.identityNames.find({identityGroup, identityId});
    *name = owner_.script.nullNames ? nullptr
            : known != owner_.script.identityNames.end()
                ? NameOf(known->second)
                : NameOf(u"Identity " + ToText(identityGroup) + u"." + ToText(identityId));
    return owner_.Record("GetIdentityName", {identityGroup, identityId});
  }
  HRESULT DetectDevices(SAFEARRAY** devices) override {
    const ServerScript& script = owner_.script;
    *devices = script.detectionArray ? script.detectionArray()
                                     : VectorOf(VT_UI1, script.detectionBytes.data(),
                                                script.detectionBytes.size(), 1);
    return owner_.Record("DetectDevices", {});
  }
  // Hands out the same device whatever the locator says; a test checks the locator through the
  // recorded arguments.
  HRESULT OpenDevice(DeviceLocator locator, IDeviceInterface** device) override {
    *device = nullptr;
    if (owner_.script.openDeviceGivesDevice) {
      *device = &device_;
      device_.AddRef();
    }
    return owner_.Record("OpenDevice", {locator.locatorA, locator.locatorB, locator.locatorC});
  }
  HRESULT GetVersion(std::uint16_t* major, std::uint16_t* minor) override {
    *major = owner_.script.major;
    *minor = owner_.script.minor;
    return owner_.Record("GetVersion", {});
  }
  HRESULT GetPatchVersion(std::uint16_t* patch) override {
    *patch = owner_.script.patch;
    return owner_.Record("GetPatchVersion", {});
  }

 private:
  static std::u16string ToText(unsigned value) {
    // Decimal digits are ASCII, so widening each char to char16_t keeps the text: 42 becomes
    // u"42".
    const std::string digits = std::to_string(value);
    return {digits.begin(), digits.end()};
  }
  FakeDevice& device_;
};

class FakeFactory : public FakeObject<IClassFactory> {
 public:
  FakeFactory(FakeServer& owner, FakeServerObject& server)
      : FakeObject(owner, IID_IClassFactory), server_(server) {}

  // Activation is not recorded, so the call list begins with the first call on the server itself.
  HRESULT CreateInstance(IUnknown*, REFIID iid, void** object) override {
    *object = nullptr;
    const ServerScript& script = owner_.script;
    // Covers two cases: a failed activation, and one that reports success but leaves the pointer
    // null.
    if (FAILED(script.activationResult) || !script.activationGivesServer) {
      return script.activationResult;
    }
    return server_.QueryInterface(iid, object);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  FakeServerObject& server_;
};

// Members are built in declaration order, so an object exists before the one that hands it out,
// and they are destroyed in reverse.
struct FakeServer::Objects {
  explicit Objects(FakeServer& owner)
      : programming(owner),
        device(owner, programming),
        server(owner, device),
        factory(owner, server) {}
  FakeProgramming programming;
  FakeDevice device;
  FakeServerObject server;
  FakeFactory factory;
};

// The fake objects get *this while it is still under construction; they may store the reference
// but not use it yet, as calls_ is built after objects_.
FakeServer::FakeServer() : objects_(std::make_unique<Objects>(*this)) {
  EXPECT_EQ(CoRegisterClassObject(CLSID_VorlaneServer, &objects_->factory, CLSCTX_LOCAL_SERVER,
                                  REGCLS_MULTIPLEUSE, &cookie_),
            S_OK);
}

FakeServer::~FakeServer() {
  // Runs before the members are destroyed, so COM no longer holds the factory when objects_ goes.
  CoRevokeClassObject(cookie_);
}

// A borrowed pointer without an added reference, for tests that skip activation; it is valid as
// long as the fake.
IServer* FakeServer::server() {
  return &objects_->server;
}

HRESULT FakeServer::Record(const std::string& operation, std::vector<std::uint64_t> arguments) {
  // Counts the earlier calls of the same operation before this one is added, so the first has
  // index 0. After FailCall("GetIdentityName", 1, E_FAIL) the first such call returns S_OK and the
  // second E_FAIL.
  const int index =
      static_cast<int>(std::count_if(calls_.begin(), calls_.end(), [&](const ServerCall& call) {
        return call.operation == operation;
      }));
  // Stored before the failure lookup, so failed calls also show up in operations().
  calls_.push_back({operation, std::move(arguments)});
  const auto failure = script.failures.find({operation, index});
  return failure == script.failures.end() ? S_OK : failure->second;
}

std::vector<std::string> FakeServer::operations() const {
  std::vector<std::string> names;
  for (const ServerCall& call : calls_) {
    names.push_back(call.operation);
  }
  return names;
}

std::vector<std::uint64_t> FakeServer::ArgumentsOf(const std::string& operation) const {
  for (const ServerCall& call : calls_) {
    if (call.operation == operation) {
      return call.arguments;
    }
  }
  // Not fatal: the test goes on with an empty list, and a comparison with expected arguments then
  // fails as well.
  ADD_FAILURE() << operation << " was not called";
  return {};
}

bool FakeServer::WasCalled(const std::string& operation) const {
  return std::any_of(calls_.begin(), calls_.end(),
                     [&](const ServerCall& call) { return call.operation == operation; });
}
