#include <deque>

#include "platform/console_key.h"
#include "tests/support/fakes.h"

namespace {
std::deque<int> scriptedKeys;
int keysRead = 0;
}  // namespace

void ScriptConsoleKeys(std::vector<int> keys) {
  scriptedKeys.assign(keys.begin(), keys.end());
  keysRead = 0;
}

int ConsoleKeysRead() {
  return keysRead;
}

// The fake keyboard neither echoes nor edits: there is nothing to hold or put back.
void HoldConsoleKeys() {}
void ReleaseConsoleKeys() {}

int ReadConsoleKey() {
  if (scriptedKeys.empty()) {
    return kNoConsoleKey;
  }
  ++keysRead;
  const int key = scriptedKeys.front();
  scriptedKeys.pop_front();
  return key;
}
