#include "sim/client_watch.h"

#include <iostream>

namespace {

constexpr const char* kBus = "org.freedesktop.DBus";

}  // namespace

void WatchClients(sdbus::IConnection& connection, std::function<void(const std::string&)> gone) {
  connection.addMatch(
      "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
      "interface='org.freedesktop.DBus',member='NameOwnerChanged'",
      [gone = std::move(gone)](sdbus::Message& message) {
        std::string name;
        std::string oldOwner;
        std::string newOwner;
        message >> name >> oldOwner >> newOwner;
        if (name.empty() || name.front() != ':' || !newOwner.empty()) {
          return;
        }
        // The match's sender only names the bus; a client can send the same signal straight to
        // us, and the bus then gives its own unique name as the sender, which no client can
        // forge.
        if (message.getSender() != kBus) {
          std::clog << "vorlane-sim: " << message.getSender() << " says that " << name
                    << " has gone, but only the bus can tell: ignored" << std::endl;
          return;
        }
        gone(name);
      },
      sdbus::floating_slot);
}
