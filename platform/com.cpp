/*
 * Tracks per thread how often COM was initialised, and creates objects either from class factories
 * registered in this process or through the local server transport. CoCreateInstance needs
 * CoInitializeEx first on the same thread; registrations are shared by all threads behind one
 * mutex.
 */
#include "platform/com.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/local_server.h"

namespace {

struct ThreadInitialisation {
  unsigned count = 0;
  DWORD model = COINIT_MULTITHREADED;
};
thread_local ThreadInitialisation threadInitialisation;

constexpr DWORD kConcurrencyModelMask = COINIT_APARTMENTTHREADED;

struct ClassRegistration {
  DWORD cookie;
  CLSID clsid;
  IClassFactory* factory;
};

// Guards both the list and lastCookie.
std::mutex registryMutex;
std::vector<ClassRegistration> registry;
DWORD lastCookie = 0;

// Set at start, before any thread makes a COM call; constant-initialised, so a fake that sets
// it while static objects are made finds it in place.
constinit const LocalServerTransport* localServers = nullptr;

IClassFactory* FindRegisteredFactory(REFCLSID clsid) {
  std::lock_guard lock(registryMutex);
  for (const ClassRegistration& registration : registry) {
    if (registration.clsid == clsid) {
      // The reference is taken under the lock, so a revoke on another thread cannot release the
      // factory before the caller uses it.
      registration.factory->AddRef();
      return registration.factory;
    }
  }
  return nullptr;
}

}  // namespace

HRESULT CoInitializeEx(void*, DWORD coInit) {
  ThreadInitialisation& thread = threadInitialisation;
  const DWORD model = coInit & kConcurrencyModelMask;
  if (thread.count > 0) {
    if (thread.model != model) {
      return RPC_E_CHANGED_MODE;
    }
    // A repeated call returns S_FALSE yet counts, so it needs its own CoUninitialize; the refusal
    // above does not count.
    ++thread.count;
    return S_FALSE;
  }
  thread.count = 1;
  thread.model = model;
  return S_OK;
}

void CoUninitialize() {
  ThreadInitialisation& thread = threadInitialisation;
  if (thread.count == 0) {
    return;
  }
  // Connections close only when the thread's outermost initialisation ends.
  if (--thread.count == 0) {
    if (localServers != nullptr) {
      localServers->closeConnections();
    }
  }
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         void** object) {
  if (object == nullptr) {
    return E_POINTER;
  }
  *object = nullptr;
  if (threadInitialisation.count == 0) {
    return CO_E_NOTINITIALIZED;
  }
  if (outer != nullptr) {
    return CLASS_E_NOAGGREGATION;
  }
  // A factory registered here wins over a local server, whatever `context` asks for.
  if (IClassFactory* factory = FindRegisteredFactory(clsid)) {
    const HRESULT result = factory->CreateInstance(nullptr, iid, object);
    factory->Release();
    return result;
  }
  if ((context & CLSCTX_LOCAL_SERVER) == 0) {
    return REGDB_E_CLASSNOTREG;
  }
  if (localServers == nullptr) {
    std::fputs("no transport to local servers is set up: the executable sets one at start\n",
               stderr);
    return E_UNEXPECTED;
  }
  return localServers->activate(clsid, iid, object);
}

void SetLocalServerTransport(const LocalServerTransport* transport) {
  localServers = transport;
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD, DWORD, DWORD* cookie) {
  if (factory == nullptr || cookie == nullptr) {
    return E_INVALIDARG;
  }
  void* classFactory = nullptr;
  // QueryInterface hands over a reference, which the registry holds until CoRevokeClassObject
  // releases it.
  const HRESULT result = factory->QueryInterface(IID_IClassFactory, &classFactory);
  if (FAILED(result)) {
    return result;
  }
  std::lock_guard lock(registryMutex);
  *cookie = ++lastCookie;
  registry.push_back({*cookie, clsid, static_cast<IClassFactory*>(classFactory)});
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  IClassFactory* factory = nullptr;
  {
    std::lock_guard lock(registryMutex);
    for (auto it = registry.begin(); it != registry.end(); ++it) {
      if (it->cookie == cookie) {
        factory = it->factory;
        registry.erase(it);
        break;
      }
    }
  }
  if (factory == nullptr) {
    return E_INVALIDARG;
  }
  // Released after the lock is gone: the last Release may run code that comes back to the
  // registry, and this mutex cannot be locked twice by one thread.
  factory->Release();
  return S_OK;
}
