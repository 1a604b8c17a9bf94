#include <gtest/gtest.h>

#include <iostream>

#include "tests/e2e/journal_socket.h"
#include "tests/e2e/own_journal.h"

namespace {

std::string refusal;

// Said when the tests start, not when they are only listed.
class RefusalNotice : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!refusal.empty()) {
      std::cout << "Note: no journal folder of the tests' own (" << refusal
                << "): the records of the tool's runs go to this machine's journal" << std::endl;
    }
  }
};

}  // namespace

const std::string& OwnJournalRefusal() {
  return refusal;
}

int main(int argc, char** argv) {
  // Before any thread is started: a namespace is made for a process of one thread only.
  refusal = MakeJournalFolderOfOurOwn();
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new RefusalNotice);
  return RUN_ALL_TESTS();
}
