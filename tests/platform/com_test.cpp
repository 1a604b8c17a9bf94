/*
 * Checks how COM initialisation is counted and how an activation is served: by a class registered
 * in this process or, failing that, by the transport to local servers. The cases run their bodies
 * on fresh threads, one after another. CountingFactory plays the registered class and exposes its
 * counts, which show what registration, activation and revocation do to it. The transport is
 * shared by all threads, so the case that removes it sets the fake one again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/com.h"
#include "platform/local_server.h"
#include "tests/support/fakes.h"

namespace {

// Initialisation is counted per thread, so each case runs on a thread of its own.
template <typename Body>
void OnFreshThread(Body body) {
  // Joining at once makes the body finish before the case goes on.
  std::thread(body).join();
}

TEST(CoInitializeEx, CountsPerThreadAndRefusesAnotherModel) {
  OnFreshThread([] {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    // Two calls are enough to let the other model in, so the refused initialisation was not
    // counted.
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    CoUninitialize();
  });
}

TEST(CoInitializeEx, EachThreadStartsUninitialised) {
  OnFreshThread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // Starts while the outer thread is still initialised, and gets S_OK for the other model:
    // neither the count nor the model is shared.
    OnFreshThread([] {
      EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
      CoUninitialize();
    });
    CoUninitialize();
  });
}

TEST(CoUninitialize, OnAnUninitialisedThreadChangesNothing) {
  OnFreshThread([] {
    // The surplus call must not leave a negative count behind, or the next initialisation would
    // not count as the first.
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
  });
}

constexpr CLSID kTestClass = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr IID kTestInterface = {0x44444444, 0x5555, 0x6666, {8, 7, 6, 5, 4, 3, 2, 1}};

// Lives on the test's stack, so Release only counts and never deletes. The count starts at 1 for
// the test's own hold.
class CountingFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      AddRef();
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  // Returns the factory itself as the object, so the caller can tell by the address that its call
  // arrived here. The reference count is not raised, which leaves it to show registration and
  // revocation.
  HRESULT CreateInstance(IUnknown*, REFIID iid, void** object) override {
    ++instancesMade;
    lastIid = iid;
    *object = this;
    return S_OK;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

  std::atomic<ULONG> references{1};
  int instancesMade = 0;
  IID lastIid{};
};

TEST(CoCreateInstance, FindsARegisteredClassUntilItIsRevoked) {
  OnFreshThread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CountingFactory factory;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kTestClass, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookie),
              S_OK);
    // Registration holds a reference of its own and revocation gives it back: 1, 2, then 1 again.
    EXPECT_EQ(factory.references, 2u);

    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_LOCAL_SERVER, kTestInterface, &object),
              S_OK);
    EXPECT_EQ(object, &factory);
    EXPECT_EQ(factory.lastIid, kTestInterface);

    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(factory.references, 1u);
    // A cookie is good for one revocation.
    EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
    // Unit tests link a transport that knows no local servers.
    EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_LOCAL_SERVER, kTestInterface, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(factory.instancesMade, 1);
    CoUninitialize();
  });
}

TEST(CoCreateInstance, RefusesUninitialisedThreadsAndAggregation) {
  OnFreshThread([] {
    // Points to itself so that it is not null: the failing call has to clear it.
    void* object = &object;
    EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_LOCAL_SERVER, kTestInterface, &object),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CountingFactory outer;
    // A non-null outer object is a request for aggregation; the factory merely serves as one.
    EXPECT_EQ(CoCreateInstance(kTestClass, &outer, CLSCTX_LOCAL_SERVER, kTestInterface, &object),
              CLASS_E_NOAGGREGATION);
    CoUninitialize();
  });
}

// The transport is the executable's to set; one that sets none learns so at its first activation
// instead of from the linker.
TEST(CoCreateInstance, WithoutATransportFailsAndSaysSo) {
  SetLocalServerTransport(nullptr);
  OnFreshThread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    void* object = &object;
    testing::internal::CaptureStderr();
    EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_LOCAL_SERVER, kTestInterface, &object),
              E_UNEXPECTED);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "no transport to local servers is set up: the executable sets one at start\n");
    EXPECT_EQ(object, nullptr);
    CoUninitialize();
  });
  // Restores the transport for later cases. A failed ASSERT in the body above leaves only the
  // lambda, so this line is still reached.
  UseFakeLocalServers();
}

}  // namespace
