#include "sim/fleet_syntax.h"

#include <algorithm>
#include <string>

#include "sim/fleet.h"

namespace vorlane_sim {

namespace {

using nlohmann::json;

// Builds the value as the library's own parser does, but keeps where reading stopped and why
// instead of throwing: the library's exception for a number too large gives no position.
class PositionKeepingParser : public nlohmann::detail::json_sax_dom_parser<json> {
 public:
  explicit PositionKeepingParser(json& result) : json_sax_dom_parser(result, false) {}

  template <class Exception>
  bool parse_error(std::size_t position, const std::string&, const Exception& error) {
    position_ = position;
    reason_ = error.what();
    return false;
  }

  std::size_t Position() const { return position_; }
  const std::string& Reason() const { return reason_; }

 private:
  std::size_t position_ = 0;
  std::string reason_;
};

// The library's text without its own error id ("[json.exception.parse_error.101] ") and
// without its count of the position ("parse error at line 1, column 12: ").
std::string ReasonInOwnWords(std::string reason) {
  if (reason.rfind("[json.exception.", 0) == 0 && reason.find("] ") != std::string::npos) {
    reason.erase(0, reason.find("] ") + 2);
  }
  if (reason.rfind("parse error", 0) == 0 && reason.find(": ") != std::string::npos) {
    reason.erase(0, reason.find(": ") + 2);
  }
  return reason;
}

// `position` counts the bytes read, the one reading stopped at included. Columns count
// characters, so the continuation bytes of UTF-8 do not count.
std::string LineAndColumn(std::string_view text, std::size_t position) {
  const std::size_t stop = std::min(position == 0 ? 0 : position - 1, text.size());
  const std::string_view before = text.substr(0, stop);
  const std::size_t line = 1 + std::count(before.begin(), before.end(), '\n');
  const std::size_t lineStart =
      before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
  const std::string_view lineBefore = before.substr(lineStart);
  const std::size_t column = 1 + std::count_if(lineBefore.begin(), lineBefore.end(), [](char c) {
                               return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
                             });
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

json ParseFleetText(std::string_view text) {
  json result;
  PositionKeepingParser parser(result);
  if (!json::sax_parse(text.begin(), text.end(), &parser)) {
    throw FleetError("$: not JSON: " + LineAndColumn(text, parser.Position()) + ": " +
                     ReasonInOwnWords(parser.Reason()));
  }
  return result;
}

}  // namespace vorlane_sim
