#include "sim/client_watch.h"

#include <string>

#include "sim/log_line.h"

namespace vorlane_sim {

namespace {

constexpr const char* kBus = "org.freedesktop.DBus";

}  // namespace

void WatchClients(sdbus::IConnection& connection, std::function<void(const std::string&)> gone) {
  connection.addMatch(
      "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
      "interface='org.freedesktop.DBus',member='NameOwnerChanged'",
      [gone = std::move(gone)](sdbus::Message& message) {
        // The match's sender only names the bus; a client can send the same signal straight to
        // us, with any values, and the bus then gives the client's unique name as the sender,
        // which no client can forge. Such a signal is left unread: a value of another type makes
        // reading throw, and what a handler throws ends the bus loop.
        if (message.getSender() != kBus) {
          LogLine(LOG_WARNING, "a NameOwnerChanged not from the bus",
                  message.getSender() +
                      " sent NameOwnerChanged, but only the bus can tell that a client has gone: "
                      "ignored");
          return;
        }
        std::string name;
        std::string oldOwner;
        std::string newOwner;
        try {
          message >> name >> oldOwner >> newOwner;
        } catch (const sdbus::Error& error) {
          LogLine(
              LOG_ERR, "an unreadable NameOwnerChanged",
              std::string("a NameOwnerChanged from the bus could not be read: ") + error.what());
          return;
        }
        if (name.empty() || name.front() != ':' || !newOwner.empty()) {
          return;
        }
        gone(name);
      },
      sdbus::floating_slot);
}

}  // namespace vorlane_sim
