// What busctl finds on the running simulator is what the documented contract says.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>

#include "tests/e2e/simulator_fixture.h"

namespace {

// Interface name -> method name -> its arguments as "name type direction", in order.
using Contract = std::map<std::string, std::map<std::string, std::vector<std::string>>>;

std::map<std::string, std::string> AttributesOf(const std::string& tag) {
  static const std::regex attribute(R"re((\w+)="([^"]*)")re");
  std::map<std::string, std::string> attributes;
  for (std::sregex_iterator it(tag.begin(), tag.end(), attribute), end; it != end; ++it) {
    attributes[(*it)[1]] = (*it)[2];
  }
  return attributes;
}

// The project's interfaces in an introspection document; the standard ones are left out.
Contract ContractOf(std::string xml) {
  xml = std::regex_replace(xml, std::regex("<!--[\\s\\S]*?-->"), "");
  static const std::regex tag(R"re(<(interface|method|arg)\b([^>]*)>)re");
  Contract contract;
  std::string interface;
  std::string method;
  for (std::sregex_iterator it(xml.begin(), xml.end(), tag), end; it != end; ++it) {
    const std::map<std::string, std::string> attributes = AttributesOf((*it)[2]);
    const std::string kind = (*it)[1];
    if (kind == "interface") {
      interface = attributes.at("name");
    } else if (kind == "method") {
      method = attributes.at("name");
      if (interface.rfind("io.quorvik.", 0) == 0) {
        contract[interface][method];
      }
    } else if (interface.rfind("io.quorvik.", 0) == 0) {
      contract[interface][method].push_back(attributes.at("name") + " " + attributes.at("type") +
                                            " " + attributes.at("direction"));
    }
  }
  return contract;
}

std::string Introspect(const std::string& path) {
  return RunProcess({"busctl", "--user", "introspect", "--xml-interface",
                     "io.quorvik.ProgrammingServer", path})
      .output;
}

using IntrospectionTest = SimulatorTest;

TEST_F(IntrospectionTest, TheRunningSimulatorOffersTheDocumentedInterfaces) {
  Start(SmallFleet());
  ASSERT_NE(OpenBenchR7(), nullptr);
  Contract offered;
  for (const char* path :
       {"/io/quorvik/ProgrammingServer", "/io/quorvik/ProgrammingServer/Device/0",
        "/io/quorvik/ProgrammingServer/CodeProgramming/1"}) {
    offered.merge(ContractOf(Introspect(path)));
  }
  std::ifstream documented(QUORVIK_SOURCE_DIR "/docs/io.quorvik.ProgrammingServer.xml");
  const Contract contract =
      ContractOf({std::istreambuf_iterator<char>(documented), std::istreambuf_iterator<char>()});
  ASSERT_EQ(contract.size(), 3u);
  EXPECT_EQ(offered, contract);
}

}  // namespace
