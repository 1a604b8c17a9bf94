// What the fleet's fault rules do to the calls, in one place. A call looks up its fault once it
// knows the device it is about (the first rule for the call, and for that device when the rule
// names one); the fault then acts at three points:
//  - when the method is registered: its replies carry the result alone (wrongSignature);
//  - when the call starts: the process dies (crash), the call is never answered (noAnswer),
//    or the call is answered before it does anything, with a bus error, a negative result,
//    the device's refusal (status), no object (reference null) or no array or text (response
//    null), the values after the result being placeholders;
//  - in a call that goes on: a positive result in place of the call's own, an array cut or
//    padded to a length, a memory file that cannot be read or is not sealed.
// A reply of the wrong signature is the call's result alone: the bus library sends no reply
// whose signature differs from the one the method declares, so the method, on the objects the
// rule is about, declares that signature, and its calls end at once with S_OK alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "platform/com.h"
#include "sim/bus_method.h"
#include "sim/fleet.h"
#include "sim/memory_file.h"
#include "wire/bus_names.h"

namespace vorlane_sim {

namespace fault_detail {

// What stands in for a value that is not there.
template <typename Value>
Value Placeholder() {
  return Value{};
}
template <>
inline sdbus::ObjectPath Placeholder<sdbus::ObjectPath>() {
  return sdbus::ObjectPath(wire::kNoObjectPath);
}
template <>
inline sdbus::UnixFd Placeholder<sdbus::UnixFd>() {
  return SealedFile({});
}

}  // namespace fault_detail

class CallFault {
 public:
  CallFault(const char* call, const FaultRule* rule) : call_(call), rule_(rule) {}

  ReplyForm Form() const {
    return Is(FaultEffect::WrongSignature) ? ReplyForm::kResultAlone : ReplyForm::kContract;
  }

  bool Crashes() const { return Is(FaultEffect::Crash); }

  // True when the fault has answered the call (or ended the process): the call does nothing.
  template <typename... Values>
  bool AnswersAtOnce(const Reply<Values...>& reply) const {
    using fault_detail::Placeholder;
    if (rule_ == nullptr) {
      return false;
    }
    switch (rule_->effect) {
      case FaultEffect::Crash:
        CrashNow();
      case FaultEffect::ErrorReply:
        LogAnswer();
        reply.SendError(sdbus::Error(rule_->errorName, "as the fleet's faults ask"));
        return true;
      case FaultEffect::Result:
        if (rule_->result >= 0) {
          return false;
        }
        LogAnswer();
        reply.Send(rule_->result, Placeholder<Values>()...);
        return true;
      case FaultEffect::Status:
        LogAnswer();
        std::apply([&](const auto&... values) { reply.Send(S_OK, values...); },
                   WithStatusLast<Values...>(rule_->status));
        return true;
      case FaultEffect::NoReference:
      case FaultEffect::NoResponse:
      case FaultEffect::WrongSignature:  // the reply's form leaves the values out
        LogAnswer();
        reply.Send(S_OK, Placeholder<Values>()...);
        return true;
      case FaultEffect::NoAnswer:  // the call is let go unanswered; the server serves on
        LogAnswer();
        return true;
      case FaultEffect::ResponseLength:
      case FaultEffect::UnreadableFile:
      case FaultEffect::UnsealedFile:
        return false;
    }
    return false;
  }

  // What a call that goes on answers as its result.
  std::int32_t Result(std::int32_t normal) const {
    return Is(FaultEffect::Result) ? rule_->result : normal;
  }

  // `array` as the call answers it: cut or zero-padded to the fault's length.
  template <typename Element>
  void Shape(std::vector<Element>& array) const {
    if (Is(FaultEffect::ResponseLength)) {
      array.resize(rule_->length);
    }
  }

  // The memory file that carries `bytes`: sealed, or one that the client cannot read (open for
  // writing only) or that is not sealed against change.
  sdbus::UnixFd MemoryFile(const std::vector<std::uint8_t>& bytes) const;

 private:
  bool Is(FaultEffect effect) const { return rule_ != nullptr && rule_->effect == effect; }

  [[noreturn]] void CrashNow() const;
  void LogAnswer() const;

  // Placeholders, the device's status last: only calls with a status take a status rule.
  template <typename... Values>
  static std::tuple<Values...> WithStatusLast(std::uint16_t status) {
    std::tuple<Values...> values{fault_detail::Placeholder<Values>()...};
    constexpr std::size_t kLast = sizeof...(Values) - 1;
    if constexpr (std::is_same_v<std::tuple_element_t<kLast, std::tuple<Values...>>,
                                 std::uint16_t>) {
      std::get<kLast>(values) = status;
    }
    return values;
  }

  const char* call_;
  const FaultRule* rule_;
};

class FaultRules {
 public:
  explicit FaultRules(const Fleet& fleet) : fleet_(fleet) {}

  // The fault of `call`, about `device` when the call is about one.
  CallFault For(const char* call, std::optional<std::size_t> device = std::nullopt) const;

 private:
  const Fleet& fleet_;
};

}  // namespace vorlane_sim
