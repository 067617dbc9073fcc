// Native functions callable from the page. A bound function takes string parameters
// and has one of four result forms: none, a value, an error, or a value and an error;
// or, for work in two hops, a step for the window thread that gives one of the value
// forms (OnWindowThread). Anything else does not compile.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/lanes.h"
#include "json/json_writer.h"

namespace mivo::host {

// An error result; an empty message means "no error".
struct BridgeError {
  std::string message;
};

// What a call produced: the result as JSON text, or an error text; or, from a call's
// first hop, the second hop to run on the window thread.
struct CallOutcome {
  bool succeeded = true;
  std::string payload;  // JSON of the result on success, the error text otherwise
  std::function<CallOutcome()> onWindowThread;

  static CallOutcome value(std::string json) { return {true, std::move(json), {}}; }
  static CallOutcome error(std::string text) { return {false, std::move(text), {}}; }
};

// A result that the window thread finishes: `step` runs there and gives the value.
template <typename T>
struct OnWindowThread {
  std::function<T()> step;
};

struct BoundFunction {
  std::size_t parameterCount = 0;
  std::function<CallOutcome(std::vector<std::string>&)> invoke;
  Lane lane = Lane::Window;  // where the call's (first) hop runs
};

namespace detail {

inline std::string encodeResult(std::nullptr_t) {
  return "null";
}
inline std::string encodeResult(bool value) {
  return value ? "true" : "false";
}
inline std::string encodeResult(const std::string& value) {
  return json::quoteJsonString(value);
}
template <std::integral T>
requires(!std::same_as<T, bool>) std::string encodeResult(T value) {
  return std::to_string(value);
}

template <typename T>
concept ResultValue = std::same_as<T, bool> || std::same_as<T, std::string> ||
    std::same_as<T, std::nullptr_t> ||(std::integral<T> && !std::same_as<T, char>);

template <typename R>
struct ResultForm : std::false_type {};
template <>
struct ResultForm<void> : std::true_type {};
template <>
struct ResultForm<BridgeError> : std::true_type {};
template <ResultValue T>
struct ResultForm<T> : std::true_type {};
template <ResultValue T>
struct ResultForm<std::pair<T, BridgeError>> : std::true_type {};
template <ResultValue T>
struct ResultForm<OnWindowThread<T>> : std::true_type {};

template <typename R>
struct IsWindowStep : std::false_type {};
template <typename T>
struct IsWindowStep<OnWindowThread<T>> : std::true_type {};

template <typename R, typename Call>
CallOutcome outcomeOf(Call&& call) {
  if constexpr (std::is_void_v<R>) {
    call();
    return CallOutcome::value("null");
  } else if constexpr (std::is_same_v<R, BridgeError>) {
    BridgeError error = call();
    return error.message.empty() ? CallOutcome::value("null") : CallOutcome::error(error.message);
  } else if constexpr (ResultValue<R>) {
    return CallOutcome::value(encodeResult(call()));
  } else if constexpr (IsWindowStep<R>::value) {
    CallOutcome outcome;
    outcome.onWindowThread = [step = call().step] {
      return CallOutcome::value(encodeResult(step()));
    };
    return outcome;
  } else {
    auto [value, error] = call();
    if (!error.message.empty()) return CallOutcome::error(error.message);
    return CallOutcome::value(encodeResult(value));
  }
}

template <typename Signature>
struct BindTraits;
template <typename R, typename... Args>
struct BindTraits<std::function<R(Args...)>> {
  static_assert((std::is_same_v<std::remove_cvref_t<Args>, std::string> && ...),
                "bound functions take string parameters only");
  static_assert(ResultForm<R>::value,
                "bound functions return nothing, a value, an error, or a value and an error");
  static constexpr std::size_t arity = sizeof...(Args);
  using Result = R;
};

template <typename Fn, std::size_t... I>
CallOutcome invokeWith(Fn& fn, std::vector<std::string>& args, std::index_sequence<I...>) {
  using Traits = BindTraits<decltype(std::function{fn})>;
  return outcomeOf<typename Traits::Result>([&] { return fn(args[I]...); });
}

}  // namespace detail

template <typename Fn>
BoundFunction makeBoundFunction(Fn fn, Lane lane = Lane::Window) {
  using Traits = detail::BindTraits<decltype(std::function{fn})>;
  return BoundFunction{Traits::arity,
                       [fn = std::move(fn)](std::vector<std::string>& args) mutable {
                         return detail::invokeWith(fn, args,
                                                   std::make_index_sequence<Traits::arity>{});
                       },
                       lane};
}

}  // namespace mivo::host
