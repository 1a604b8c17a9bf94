// What busctl finds on the running simulator is what the documented contract says.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "tests/e2e/simulator_fixture.h"

namespace {

// Interface name -> method name -> its arguments as "name type direction", in order.
using Contract = std::map<std::string, std::map<std::string, std::vector<std::string>>>;

// The attributes of one tag, `name="value"` each.
std::map<std::string, std::string> AttributesOf(const std::string& tag) {
  std::map<std::string, std::string> attributes;
  for (std::size_t equals = tag.find("=\""); equals != std::string::npos;
       equals = tag.find("=\"", equals + 2)) {
    // Relies on a space before each attribute name. In `arg name="path"` the equals sign is at 8,
    // the name starts at 4 and the closing quote is at 14, giving name and path.
    const std::size_t nameStart = tag.rfind(' ', equals) + 1;
    const std::size_t valueEnd = tag.find('"', equals + 2);
    attributes[tag.substr(nameStart, equals - nameStart)] =
        tag.substr(equals + 2, valueEnd - equals - 2);
  }
  return attributes;
}

bool IsProjectInterface(const std::string& name) {
  return name.rfind("io.quorvik.", 0) == 0;
}

// The project's interfaces in an introspection document; the standard ones are left out.
Contract ContractOf(const std::string& xml) {
  Contract contract;
  // Both outlive a tag: an arg is filed under the interface and method most recently opened.
  std::string interface;
  std::string method;
  for (std::size_t open = xml.find('<'); open != std::string::npos;
       open = xml.find('<', open + 1)) {
    if (xml.compare(open, 4, "<!--") == 0) {
      // Jumps to the comment's end, so that tags written inside it are not taken for declarations.
      open = xml.find("-->", open);
      continue;
    }
    const std::string tag = xml.substr(open + 1, xml.find('>', open) - open - 1);
    // A closing tag starts with a slash, so its kind is empty and matches no branch below.
    const std::string kind = tag.substr(0, tag.find_first_of(" /"));
    const std::map<std::string, std::string> attributes = AttributesOf(tag);
    if (kind == "interface") {
      interface = attributes.at("name");
    } else if (kind == "method" && IsProjectInterface(interface)) {
      method = attributes.at("name");
      // Creates the entry even when no arg follows, so a method without arguments is compared too.
      contract[interface][method];
    } else if (kind == "arg" && IsProjectInterface(interface)) {
      contract[interface][method].push_back(attributes.at("name") + " " + attributes.at("type") +
                                            " " + attributes.at("direction"));
    }
  }
  return contract;
}

std::string Introspect(const std::string& path) {
  return RunProcess({"busctl", "--system", "introspect", "--xml-interface",
                     "io.quorvik.ProgrammingServer", path})
      .output;
}

using IntrospectionTest = SimulatorTest;

TEST_F(IntrospectionTest, TheRunningSimulatorOffersTheDocumentedInterfaces) {
  Start(SmallFleet());
  // The paths below include a device and its code programming, so the test stops here if opening
  // fails.
  ASSERT_NE(OpenBenchR7(), nullptr);
  Contract offered;
  for (const char* path :
       {"/io/quorvik/ProgrammingServer", "/io/quorvik/ProgrammingServer/Device/0",
        "/io/quorvik/ProgrammingServer/CodeProgramming/1"}) {
    // merge keeps the entry already present when a later path offers an interface of the same
    // name.
    offered.merge(ContractOf(Introspect(path)));
  }
  std::ifstream documented(QUORVIK_SOURCE_DIR "/docs/io.quorvik.ProgrammingServer.xml");
  const Contract contract =
      ContractOf({std::istreambuf_iterator<char>(documented), std::istreambuf_iterator<char>()});
  // An unreadable document parses to an empty contract, which would equal an empty offer; the
  // count rules that out.
  ASSERT_EQ(contract.size(), 3u);
  // Map equality works both ways: a missing or an extra method fails, as does a changed argument
  // order.
  EXPECT_EQ(offered, contract);
}

}  // namespace
