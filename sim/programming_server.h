// The programming server's objects on the bus, answering for a simulated fleet as its devices
// would. Long calls (a flash) are answered from a thread of their own, so other clients are
// served meanwhile.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "platform/dbus/sealed_memory_file.h"
#include "sim/device_state.h"
#include "sim/fleet.h"

class ProgrammingServer {
 public:
  // Registers the server's and the devices' objects on `connection`; the caller then takes the
  // well-known name and runs the connection's loop.
  ProgrammingServer(sdbus::IConnection& connection, Fleet fleet, StateFolder stateFolder);
  // Waits for flashes still being written.
  ~ProgrammingServer();

  ProgrammingServer(const ProgrammingServer&) = delete;
  ProgrammingServer& operator=(const ProgrammingServer&) = delete;

 private:
  using Result = std::int32_t;
  using ObjectReply = std::tuple<Result, bool, sdbus::ObjectPath>;
  using StatusReply = std::tuple<Result, std::uint16_t>;

  struct Device {
    DeviceState state;
    std::string groupHolder;  // the unique bus name of the client holding the group, or empty
  };

  // Code programming opened by one client on one device; only that client may use it.
  struct Session {
    // Shared with a flash in progress, whose answer needs the object after its client has gone.
    std::shared_ptr<sdbus::IObject> object;
    std::size_t device;
    std::string client;
  };

  void RegisterServerObject();
  void RegisterDeviceObject(std::size_t device);
  void WatchClients();

  std::tuple<Result, bool, std::vector<std::int16_t>> GetIdentities(std::uint16_t accessDomain,
                                                                    std::uint16_t accessSubdomain);
  std::tuple<Result, bool, std::string> GetAccessLevelName(std::uint16_t accessLevel);
  std::tuple<Result, bool, std::string> GetIdentityName(std::uint16_t group, std::uint16_t id);
  std::tuple<Result, bool, sdbus::UnixFd> DetectDevices();
  ObjectReply OpenDevice(std::uint32_t locatorA, std::uint32_t locatorB, std::uint16_t locatorC);
  std::tuple<Result, std::uint16_t, std::uint16_t> GetVersion();
  std::tuple<Result, std::uint16_t> GetPatchVersion();

  ObjectReply OpenCodeProgrammingByKey(std::size_t device, const std::string& client,
                                       const std::vector<std::uint8_t>& key);
  ObjectReply OpenCodeProgramming(std::size_t device, const std::string& client,
                                  std::uint16_t accessDomain, std::uint16_t identityId);
  ObjectReply OpenSession(const char* call, std::size_t device, const std::string& client,
                          bool granted);

  std::tuple<Result, std::uint32_t, std::uint16_t> AcquireProgrammingGroup(
      const Session& session, std::uint32_t deviceTag, const std::vector<std::uint8_t>& groupId);
  void ProgramCodeFlash(sdbus::Result<Result, std::uint16_t>&& reply, const Session& session,
                        std::uint32_t startAddress, std::uint32_t length,
                        const sdbus::UnixFd& blockFile);
  StatusReply RequestReset(const Session& session);

  // Takes the flash's time off the loop's thread, stores the block and answers the call.
  void WriteFlash(sdbus::Result<Result, std::uint16_t> reply, Result result, std::size_t device,
                  std::shared_ptr<const SealedMemoryFileView> block,
                  std::shared_ptr<sdbus::IObject> sessionObject);
  // Objects whose flash has answered are released here, on the loop's thread.
  void ReleaseAnsweredFlashObjects();
  void ClientGone(const std::string& client);
  const Session* SessionOfCaller(std::uint64_t id) const;

  // The first fault rule for `call` (about `device`, when the call is about one).
  const FaultRule* FaultFor(const char* call, std::optional<std::size_t> device) const;

  sdbus::IConnection& connection_;
  const Fleet fleet_;
  const StateFolder stateFolder_;
  std::unique_ptr<sdbus::IObject> serverObject_;
  std::vector<std::unique_ptr<sdbus::IObject>> deviceObjects_;
  std::map<std::uint64_t, Session> sessions_;
  std::uint64_t lastSessionId_ = 0;
  std::uint32_t lastGroupHandle_ = 0;

  // Guards `devices_`, which flash threads change too.
  std::mutex devicesMutex_;
  std::vector<Device> devices_;
  std::vector<std::thread> flashes_;
  std::mutex answeredMutex_;
  std::vector<std::shared_ptr<sdbus::IObject>> answeredFlashObjects_;
};
