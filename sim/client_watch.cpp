#include "sim/client_watch.h"

void WatchClients(sdbus::IConnection& connection, std::function<void(const std::string&)> gone) {
  connection.addMatch(
      "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
      "interface='org.freedesktop.DBus',member='NameOwnerChanged'",
      [gone = std::move(gone)](sdbus::Message& message) {
        std::string name;
        std::string oldOwner;
        std::string newOwner;
        message >> name >> oldOwner >> newOwner;
        if (!name.empty() && name.front() == ':' && newOwner.empty()) {
          gone(name);
        }
      },
      sdbus::floating_slot);
}
