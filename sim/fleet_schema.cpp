#include "sim/fleet_schema.h"

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

#include "sim/fleet.h"
#include "sim/fleet_schema_text.h"
#include "sim/json_path.h"

namespace vorlane_sim {

namespace {

using nlohmann::json;

const json& SchemaDocument() {
  static const json document = json::parse(kFleetSchemaText);
  return document;
}

bool HasReference(const json& node) {
  if (node.is_object() && node.contains("$ref")) {
    return true;
  }
  if (node.is_structured()) {
    for (const json& child : node) {
      if (HasReference(child)) {
        return true;
      }
    }
  }
  return false;
}

std::unique_ptr<valijson::Schema> Compile(const json& schemaText) {
  auto schema = std::make_unique<valijson::Schema>();
  valijson::adapters::NlohmannJsonAdapter adapter(schemaText);
  valijson::SchemaParser().populateSchema(adapter, *schema);
  return schema;
}

const valijson::Schema& FleetSchema() {
  static const std::unique_ptr<valijson::Schema> schema = Compile(SchemaDocument());
  return *schema;
}

// Whether `value` fits `part`, a part of the schema document; its references resolve against
// the document's definitions.
bool Satisfies(const json& value, const json& part) {
  const std::unique_ptr<valijson::Schema> schema =
      HasReference(part)
          ? Compile({{"definitions", SchemaDocument().at("definitions")}, {"allOf", {part}}})
          : Compile(part);
  valijson::adapters::NlohmannJsonAdapter target(value);
  return valijson::Validator().validate(*schema, target, nullptr);
}

const json& Resolved(const json& node) {
  if (node.is_object() && node.contains("$ref")) {
    return SchemaDocument().at(json::json_pointer(node.at("$ref").get<std::string>().substr(1)));
  }
  return node;
}

// The parts of the schema that apply to `value` through `node`: the node itself, its allOf
// parts, and the branch of its if that `value` takes.
void CollectParts(const json& node, const json& value, std::vector<const json*>& parts) {
  const json& part = Resolved(node);
  if (!part.is_object()) {
    return;
  }
  parts.push_back(&part);
  if (part.contains("allOf")) {
    for (const json& each : part.at("allOf")) {
      CollectParts(each, value, parts);
    }
  }
  if (part.contains("if")) {
    const char* branch = Satisfies(value, part.at("if")) ? "then" : "else";
    if (part.contains(branch)) {
      CollectParts(part.at(branch), value, parts);
    }
  }
}

// Whether a part names `key` among its properties or property patterns.
bool Declares(const json& part, const std::string& key) {
  if (part.contains("properties") && part.at("properties").contains(key)) {
    return true;
  }
  if (part.contains("patternProperties")) {
    for (const auto& [pattern, schema] : part.at("patternProperties").items()) {
      if (std::regex_search(key, std::regex(pattern))) {
        return true;
      }
    }
  }
  return false;
}

std::vector<const json*> MemberParts(const std::vector<const json*>& parts, const std::string& key,
                                     const json& member) {
  std::vector<const json*> memberParts;
  for (const json* part : parts) {
    if (part->contains("properties") && part->at("properties").contains(key)) {
      CollectParts(part->at("properties").at(key), member, memberParts);
    }
    if (part->contains("patternProperties")) {
      for (const auto& [pattern, schema] : part->at("patternProperties").items()) {
        if (std::regex_search(key, std::regex(pattern))) {
          CollectParts(schema, member, memberParts);
        }
      }
    }
    if (!Declares(*part, key) && part->contains("additionalProperties")) {
      CollectParts(part->at("additionalProperties"), member, memberParts);
    }
  }
  return memberParts;
}

std::vector<const json*> ElementParts(const std::vector<const json*>& parts, std::size_t index,
                                      const json& element) {
  std::vector<const json*> elementParts;
  for (const json* part : parts) {
    if (!part->contains("items")) {
      continue;
    }
    const json& items = part->at("items");
    if (!items.is_array()) {
      CollectParts(items, element, elementParts);
    } else if (index < items.size()) {
      CollectParts(items.at(index), element, elementParts);
    }
  }
  return elementParts;
}

// A value of the fleet, where it is, and the parts of the schema that apply to it.
struct Location {
  std::string path = "$";
  const json* value = nullptr;
  std::vector<const json*> parts;
};

// The validator names a place as "<root>" followed by "[key]" or "[index]"; which of the two a
// step is, the value it steps into tells.
Location Locate(const json& fleet, const std::vector<std::string>& context) {
  Location at{"$", &fleet, {}};
  CollectParts(SchemaDocument(), fleet, at.parts);
  for (std::size_t i = 1; i < context.size(); ++i) {
    const std::string& step = context[i];
    const std::string name = step.size() >= 2 ? step.substr(1, step.size() - 2) : step;
    if (at.value->is_object() && at.value->contains(name)) {
      const json& member = at.value->at(name);
      at = {JsonChild(at.path, name), &member, MemberParts(at.parts, name, member)};
    } else if (at.value->is_array() && !name.empty() &&
               name.find_first_not_of("0123456789") == std::string::npos &&
               std::stoull(name) < at.value->size()) {
      const std::size_t index = std::stoull(name);
      const json& element = at.value->at(index);
      at = {JsonElement(at.path, index), &element, ElementParts(at.parts, index, element)};
    } else {
      break;
    }
  }
  return at;
}

// What a part checks of the value itself, without its members or elements.
json OwnChecks(const json& part) {
  json own = part;
  for (const char* keyword :
       {"properties", "patternProperties", "additionalProperties", "items", "additionalItems",
        "required", "allOf", "if", "then", "else", "definitions"}) {
    own.erase(keyword);
  }
  return own;
}

// The first thing wrong at `at`, in the schema's words: a missing or unknown member, else the
// message of the first part whose own checks the value fails.
std::string Refusal(const Location& at) {
  const json& value = *at.value;
  if (value.is_object()) {
    for (const json* part : at.parts) {
      if (part->contains("required")) {
        for (const json& key : part->at("required")) {
          if (!value.contains(key.get<std::string>())) {
            return JsonChild(at.path, key.get<std::string>()) + ": missing";
          }
        }
      }
    }
    for (const json* part : at.parts) {
      if (part->value("additionalProperties", json(true)) == false) {
        for (const auto& [key, member] : value.items()) {
          if (!Declares(*part, key)) {
            return JsonChild(at.path, key) + ": unknown key";
          }
        }
      }
    }
  }
  for (const json* part : at.parts) {
    if (part->contains("errorMessage") && !Satisfies(value, OwnChecks(*part))) {
      return at.path + ": " + part->at("errorMessage").get<std::string>();
    }
  }
  return at.path + ": does not fit the fleet format";
}

}  // namespace

void CheckFleetStructure(const json& fleet) {
  valijson::ValidationResults results;
  valijson::adapters::NlohmannJsonAdapter target(fleet);
  if (valijson::Validator().validate(FleetSchema(), target, &results)) {
    return;
  }
  // Errors come deepest first: a value's own error before those of what holds it.
  valijson::ValidationResults::Error first;
  results.popError(first);
  throw FleetError(Refusal(Locate(fleet, first.context)));
}

}  // namespace vorlane_sim
