/*
 * Forwards group acquisition, flash programming and reset requests to a programming object in
 * another process, as method calls on the bus. Each method checks its pointers and clears its
 * outputs, then hands `Call` one function that fills the message and one that reads the reply.
 * Flash data takes a longer way: the caller's array is copied into a sealed memory file, and only
 * its descriptor goes into the message.
 */
#include <vector>

#include "platform/dbus/proxy_object.h"
#include "platform/dbus/sealed_memory_file.h"
#include "platform/uuid.h"
#include "proxies/proxies.h"
#include "wire/bus_names.h"

namespace quorvik {

namespace {

// The bytes of a one-dimensional VT_UI1 array as a sealed memory file; -1 with `*result` set
// when the array is not that or no file can be made.
int SealedFileOfByteArray(SAFEARRAY* block, HRESULT* result) {
  VARTYPE type = VT_EMPTY;
  // `type` starts as VT_EMPTY, so an array whose element type cannot be read is refused too. The
  // caller has already ruled out a null `block`, which `cDims` needs.
  if (FAILED(SafeArrayGetVartype(block, &type)) || type != VT_UI1 || block->cDims != 1) {
    *result = E_INVALIDARG;
    return -1;
  }
  void* data = nullptr;
  *result = SafeArrayAccessData(block, &data);
  if (FAILED(*result)) {
    return -1;
  }
  // With one dimension of one-byte elements, the element count is the byte count: 4096 elements
  // make a 4096-byte file. The array stays locked only until the file holds its own copy.
  const int fd = bus_transport::MakeSealedMemoryFile(data, block->rgsabound[0].cElements);
  SafeArrayUnaccessData(block);
  // `*result` still holds the success of SafeArrayAccessData here, so a refused file has to
  // overwrite it.
  if (fd < 0) {
    *result = E_OUTOFMEMORY;
  }
  return fd;
}

class CodeProgrammingProxy final : public bus_transport::ProxyObject<ICodeProgrammingInterface> {
 public:
  explicit CodeProgrammingProxy(bus_transport::BusEndpoint endpoint)
      : ProxyObject(IID_ICodeProgrammingInterface, std::move(endpoint)) {}

  HRESULT AcquireProgrammingGroup(std::uint32_t deviceTag, const UUID* groupId,
                                  std::uint32_t* groupHandle, ServerStatus* status) override {
    if (groupId == nullptr || groupHandle == nullptr || status == nullptr) {
      return E_POINTER;
    }
    *groupHandle = 0;
    *status = 0;
    // Both outputs stay 0 unless a reply is read. The identifier travels in text order: a Data1 of
    // 0x01020304 goes out as 01 02 03 04 on every host.
    return ProgrammingCall(
        "AcquireProgrammingGroup",
        [&](sdbus::MethodCall& call) { call << deviceTag << UuidBytes(*groupId); },
        [&](sdbus::MethodReply& reply) { reply >> *groupHandle >> *status; });
  }

  HRESULT ProgramCodeFlash(std::uint32_t startAddress, std::uint32_t length, SAFEARRAY* block,
                           ServerStatus* status) override {
    if (block == nullptr || status == nullptr) {
      return E_POINTER;
    }
    *status = 0;
    HRESULT result = S_OK;
    const int fd = SealedFileOfByteArray(block, &result);
    if (fd < 0) {
      return result;
    }
    // `blockFile` takes over the descriptor without duplicating it and closes it on leaving the
    // method, whatever the call returns; closing `fd` here as well would close it twice.
    sdbus::UnixFd blockFile(fd, sdbus::adopt_fd);
    // Writing the flash takes as long as the device takes: the call has no time limit.
    return Call(
        wire::kCodeProgrammingInterface, "ProgramCodeFlash",
        [&](sdbus::MethodCall& call) { call << startAddress << length << blockFile; },
        [&](sdbus::MethodReply& reply) { reply >> *status; }, bus_transport::CallTimeLimit::kNone);
  }

  HRESULT RequestReset(ServerStatus* status) override {
    if (status == nullptr) {
      return E_POINTER;
    }
    *status = 0;
    return ProgrammingCall(
        "RequestReset", [](sdbus::MethodCall&) {},
        [&](sdbus::MethodReply& reply) { reply >> *status; });
  }

 private:
  // For the calls that keep the default time limit of `Call`; `ProgramCodeFlash` goes round it to
  // pass its own.
  HRESULT ProgrammingCall(const char* method, const std::function<void(sdbus::MethodCall&)>& fill,
                          const std::function<void(sdbus::MethodReply&)>& read) {
    return Call(wire::kCodeProgrammingInterface, method, fill, read);
  }
};

}  // namespace

ICodeProgrammingInterface* MakeCodeProgrammingProxy(bus_transport::BusEndpoint endpoint) {
  return new CodeProgrammingProxy(std::move(endpoint));
}

}  // namespace quorvik
