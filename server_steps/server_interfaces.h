// The programming server as the tool sees it: three interfaces, each operation returning the
// call's result (negative: the call failed). Operations are declared in the order of their
// places in the server's interface tables; the places the tool never calls are left out.
#pragma once

#include <cstdint>

#include "platform/automation.h"
#include "platform/com.h"

namespace quorvik {

// A device-side verdict reported through an out-parameter: 0 is success, anything else a
// refusal.
using ServerStatus = std::uint16_t;

// Where the server finds a device: the first ten bytes of its detection record.
struct DeviceLocator {
  std::uint32_t locatorA;
  std::uint32_t locatorB;
  std::uint16_t locatorC;
};

struct ICodeProgrammingInterface;
struct IDeviceInterface;

struct IServer : IUnknown {
  // A VT_I2 array of (identityGroup, identityId, accessLevel) triples.
  virtual HRESULT GetIdentities(std::uint16_t accessDomain, std::uint16_t accessSubdomain,
                                std::int32_t reserved1, std::int32_t reserved2,
                                std::int32_t reserved3, SAFEARRAY** identities) = 0;
  virtual HRESULT GetAccessLevelName(std::uint16_t accessLevel, BSTR* name) = 0;
  virtual HRESULT GetIdentityName(std::uint16_t identityGroup, std::uint16_t identityId,
                                  BSTR* name) = 0;
  // A VT_UI1 array of whole device records, back to back.
  virtual HRESULT DetectDevices(SAFEARRAY** devices) = 0;
  virtual HRESULT OpenDevice(DeviceLocator locator, IDeviceInterface** device) = 0;
  virtual HRESULT GetVersion(std::uint16_t* major, std::uint16_t* minor) = 0;
  // Known to servers of version 2.7 and later only.
  virtual HRESULT GetPatchVersion(std::uint16_t* patch) = 0;

 protected:
  ~IServer() = default;
};

struct IDeviceInterface : IUnknown {
  // `key` points at the 8 bytes of the keyed access domain's key.
  virtual HRESULT OpenCodeProgrammingByKey(const std::uint8_t* key,
                                           ICodeProgrammingInterface** programming) = 0;
  virtual HRESULT OpenCodeProgramming(std::uint16_t accessDomain, std::uint16_t identityId,
                                      ICodeProgrammingInterface** programming) = 0;

 protected:
  ~IDeviceInterface() = default;
};

struct ICodeProgrammingInterface : IUnknown {
  // `groupHandle` is the server's own name for the group; the tool never reads it.
  virtual HRESULT AcquireProgrammingGroup(std::uint32_t deviceTag, const UUID* groupId,
                                          std::uint32_t* groupHandle, ServerStatus* status) = 0;
  // `block` is a VT_UI1 array of `length` bytes; returns when the flash has been written.
  virtual HRESULT ProgramCodeFlash(std::uint32_t startAddress, std::uint32_t length,
                                   SAFEARRAY* block, ServerStatus* status) = 0;
  virtual HRESULT RequestReset(ServerStatus* status) = 0;

 protected:
  ~ICodeProgrammingInterface() = default;
};

inline constexpr CLSID CLSID_VorlaneServer = {
    0x6f3a2c81, 0x4d1e, 0x4b7a, {0x9e, 0x52, 0x1c, 0x8d, 0x37, 0xa4, 0x05, 0xe9}};
inline constexpr IID IID_IServer = {
    0x2b9e4f10, 0x73c5, 0x4e08, {0xa1, 0x6d, 0x5f, 0x02, 0xc9, 0x8b, 0x44, 0x17}};
inline constexpr IID IID_IDeviceInterface = {
    0x8d41a7e3, 0x0b92, 0x4f6c, {0xb3, 0x18, 0x7e, 0x6a, 0x21, 0xd0, 0x9c, 0x55}};
inline constexpr IID IID_ICodeProgrammingInterface = {
    0xc5072e9b, 0x6a14, 0x4d33, {0x8f, 0xa0, 0x3b, 0x91, 0x5d, 0x7c, 0xe2, 0x08}};

}  // namespace quorvik
