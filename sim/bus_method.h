// The simulator's methods are registered with their signatures spelt out and answered through a
// Reply, so that an answer can come later from another thread (a flash), be a bus error, or, as
// a fault asks, carry the result alone.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "wire/bus_names.h"

namespace vorlane_sim {

// How a method's replies are made. The bus library sends no reply whose signature differs from
// the one the method declares, so a method whose replies carry the result alone declares that.
enum class ReplyForm {
  kContract,     // the result and the values the contract puts after it
  kResultAlone,  // the result (`i`) and nothing else
};

// The answer to one call: the result, then `Values`. Sent once, from any thread. The call (and
// the descriptors that came with it) is let go before the answer leaves: a client may look at
// what the server holds as soon as it has the answer.
template <typename... Values>
class Reply {
 public:
  Reply(sdbus::MethodCall call, ReplyForm form) : call_(std::move(call)), form_(form) {}

  // The unique bus name of the client that made the call.
  std::string Caller() const { return call_.getSender(); }

  void Send(std::int32_t result, const Values&... values) const {
    sdbus::MethodReply reply = call_.createReply();
    reply << result;
    if (form_ == ReplyForm::kContract) {
      (reply << ... << values);
    }
    call_ = sdbus::MethodCall();
    reply.send();
  }

  void SendError(const sdbus::Error& error) const {
    sdbus::MethodReply reply = call_.createErrorReply(error);
    call_ = sdbus::MethodCall();
    reply.send();
  }

 private:
  mutable sdbus::MethodCall call_;
  ReplyForm form_;
};

struct MethodDeclaration {
  const char* interface;
  const char* name;
  std::vector<std::string> inputNames;
  std::vector<std::string> outputNames;  // "result" first
  ReplyForm form = ReplyForm::kContract;
};

namespace bus_method_detail {

// What a handler `void(Reply<Values...>, In...) const` takes.
template <typename Signature>
struct HandlerTraits;

template <typename Class, typename... Values, typename... In>
struct HandlerTraits<void (Class::*)(Reply<Values...>, In...) const> {
  using ReplyType = Reply<Values...>;
  using Inputs = std::tuple<std::decay_t<In>...>;

  static std::string OutputSignature(ReplyForm form) {
    return form == ReplyForm::kContract
               ? sdbus::aggregate_signature<std::tuple<std::int32_t, Values...>>::str()
               : sdbus::signature_of<std::int32_t>::str();
  }
};

}  // namespace bus_method_detail

// Registers `declared` on `object`, answered by `handler(Reply<Values...>, In...)`, which sends its
// reply before it returns or hands it on to be sent later. Anything the handler throws becomes a
// bus error: an exception other than sdbus::Error would end the bus loop.
template <typename Handler>
void RegisterMethod(sdbus::IObject& object, const MethodDeclaration& declared, Handler handler) {
  using Traits = bus_method_detail::HandlerTraits<decltype(&Handler::operator())>;
  const ReplyForm form = declared.form;
  object.registerMethod(
      declared.interface, declared.name, sdbus::aggregate_signature<typename Traits::Inputs>::str(),
      declared.inputNames, Traits::OutputSignature(form),
      form == ReplyForm::kContract ? declared.outputNames : std::vector<std::string>{"result"},
      [handler = std::move(handler), form](sdbus::MethodCall call) {
        typename Traits::Inputs inputs;
        call >> inputs;
        try {
          std::apply(
              [&](auto&... in) {
                handler(typename Traits::ReplyType(std::move(call), form), in...);
              },
              inputs);
        } catch (const sdbus::Error&) {
          throw;
        } catch (const std::exception& error) {
          throw sdbus::Error(wire::kServerFaultError, error.what());
        }
      });
}

}  // namespace vorlane_sim
