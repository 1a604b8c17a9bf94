// A programming server for unit tests: scripted answers, and a record of every call with its
// arguments. Registered for the server's class, it is what the tool's own ConnectServer
// activates.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server_steps/server_interfaces.h"

struct ServerCall {
  std::string operation;
  std::vector<std::uint64_t> arguments;
};

// What the code-programming object saw of the flash data while the call ran.
struct FlashDataSeen {
  VARTYPE elementType;
  LONG lowerBound;
  ULONG elementCount;
  ULONG locks;
  std::vector<std::uint8_t> bytes;
};

struct ServerScript {
  // Activation: its result, and whether it hands out the server.
  HRESULT activationResult = S_OK;
  bool activationGivesServer = true;

  std::uint16_t major = 2;
  std::uint16_t minor = 13;
  std::uint16_t patch = 2;

  // The detection answer: by default a VT_UI1 vector of these bytes; `detectionArray`, when
  // set, makes any other answer (nullptr for none).
  std::vector<std::uint8_t> detectionBytes;
  std::function<SAFEARRAY*()> detectionArray;

  // The identity list: by default a VT_I2 vector of these elements.
  std::vector<std::int16_t> identityElements;
  std::function<SAFEARRAY*()> identityArray;
  // Names by identity (group, id) and by access level; others are made up; `nullNames` answers
  // every name with a null string.
  std::map<std::pair<std::uint16_t, std::uint16_t>, std::u16string> identityNames;
  std::map<std::uint16_t, std::u16string> accessLevelNames;
  bool nullNames = false;

  bool openDeviceGivesDevice = true;
  bool openProgrammingGivesInterface = true;
  quorvik::ServerStatus groupStatus = 0;
  quorvik::ServerStatus flashStatus = 0;
  quorvik::ServerStatus resetStatus = 0;

  // Makes call number `index` (from 0) of `operation` answer `result`.
  void FailCall(const std::string& operation, int index, HRESULT result) {
    failures[{operation, index}] = result;
  }
  std::map<std::pair<std::string, int>, HRESULT> failures;
};

class FakeServer {
 public:
  FakeServer();
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  ServerScript script;

  const std::vector<ServerCall>& calls() const { return calls_; }
  std::vector<std::string> operations() const;
  // The arguments of the first call of `operation`; fails the test when there was none.
  std::vector<std::uint64_t> ArgumentsOf(const std::string& operation) const;
  bool WasCalled(const std::string& operation) const;

  std::vector<std::uint8_t> keySeen;
  std::vector<UUID> groupIdsSeen;
  std::optional<FlashDataSeen> flashDataSeen;

  quorvik::IServer* server();

  // Called by the fake objects.
  HRESULT Record(const std::string& operation, std::vector<std::uint64_t> arguments);

 private:
  struct Objects;
  std::unique_ptr<Objects> objects_;
  DWORD cookie_ = 0;
  std::vector<ServerCall> calls_;
};
