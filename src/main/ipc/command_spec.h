#pragma once
// One row of the command table: the name, where the body runs, the parameters
// in declared order, the body and the form of its result.
//
//   command<Reply::Null, profiles_remove>("profiles_remove", Runs::Main,
//                                         state<db::AppDb>("db"), text("id")),
//
// The dispatcher gathers the parameters in order (the first failure rejects the
// call and the body is not called), calls the body with them, and answers with
// its value. The body's return type says whether it can fail: `Result<T>` and
// `Status` can, a plain `T` and `void` never do. `Reply::Null` rows return
// `void` or `Status`; `Reply::Value` rows return a value, written through
// `to_json(value)` when the type has one, else through nlohmann's conversions.

#include <array>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "main/ipc/arg_readers.h"
#include "main/ipc/command_call.h"
#include "platform/result.h"
#include "platform/shell/app.h"
#include "platform/shell/shell.h"
#include "platform/shell/state_registry.h"

namespace qx::ipc {

// Task rows run on the task pool. BlockingTask rows are tasks too, for the
// page, but run on the blocking pool: a body that waits for the player (an
// open picker) or for child processes (the Java probes) must not hold a
// task-pool thread for as long as they take.
enum class Runs { Main, Task, BlockingTask };
enum class Reply { Value, Null };

// What a row reads besides the call: the shell and the shared states and services.
struct CallContext {
  Shell& shell;
  const StateRegistry& states;
};

// A shared state handed to a body; it binds to `T&` and to `std::shared_ptr<T>`.
template <typename T>
struct StateRef {
  std::shared_ptr<T> ptr;
  operator T&() const { return *ptr; }
  operator std::shared_ptr<T>() const { return ptr; }
};

// How a parameter looks in the table: "db" for a state, "service<http::Engine>"
// for a service, "id text" for an argument.
struct ParamInfo {
  std::string_view key;
  std::string_view type;  // empty for states, services, `app` and `desktop`
};

// ---- parameter kinds ----

template <typename T>
struct StateParam {
  std::string_view key;
  using value_type = StateRef<T>;
  ParamInfo info() const { return {key, {}}; }
  Result<value_type> read(const CallContext& ctx, const CommandCall& call) const {
    auto state = ctx.states.get<T>();
    if (!state)
      return err("state not managed for field `" + std::string(key) + "` on command `" + call.name +
                 "`. You must call `.manage()` before using this command");
    return value_type{std::move(state)};
  }
};

struct AppParam {
  using value_type = App;
  ParamInfo info() const { return {"app", {}}; }
  Result<value_type> read(const CallContext& ctx, const CommandCall& call) const {
    return App(ctx.shell, ctx.states, call.window_label);
  }
};

// The desktop's services (opener, pickers) for bodies that use them without
// the `app` handle. It reads nothing from the call and cannot fail.
struct DesktopParam {
  using value_type = std::reference_wrapper<Shell>;
  ParamInfo info() const { return {"desktop", {}}; }
  Result<value_type> read(const CallContext& ctx, const CommandCall&) const {
    return std::ref(ctx.shell);
  }
};

namespace detail {

// The type's name as the compiler spells it, without the project's namespace:
// "http::Engine" for qx::http::Engine.
template <typename T>
constexpr std::string_view type_name() {
  std::string_view f =
      __PRETTY_FUNCTION__;  // "... [with T = qx::http::Engine; ...]" or "[T = ...]"
  const std::size_t start = f.find("T = ") + 4;
  std::string_view name = f.substr(start, f.find_first_of(";]", start) - start);
  if (name.starts_with("qx::")) name.remove_prefix(4);
  return name;
}

// "service<http::Engine>": how a service parameter shows in the table.
template <typename T>
struct ServiceKey {
  static constexpr std::string_view name = type_name<T>();
  static constexpr auto text = [] {
    constexpr std::string_view open = "service<";
    std::array<char, open.size() + name.size() + 1> out{};
    std::size_t n = 0;
    for (char c : open) out[n++] = c;
    for (char c : name) out[n++] = c;
    out[n] = '>';
    return out;
  }();
  static constexpr std::string_view key{text.data(), text.size()};
};

}  // namespace detail

// A process-wide service that is no page-visible state (the HTTP engine, the
// runtime, the token store): looked up by type, shown in the table as
// "service<TYPE>" so that the table says everything a body reads.
template <typename T>
struct ServiceParam {
  using value_type = StateRef<T>;
  ParamInfo info() const { return {detail::ServiceKey<T>::key, {}}; }
  Result<value_type> read(const CallContext& ctx, const CommandCall& call) const {
    auto service = ctx.states.get<T>();
    if (!service) return err(std::string("service not available for command `") + call.name + "`");
    return value_type{std::move(service)};
  }
};

template <typename T, Result<T> (*Reader)(const CommandCall&, std::string_view)>
struct ArgParam {
  std::string_view key;
  std::string_view type;
  using value_type = T;
  ParamInfo info() const { return {key, type}; }
  Result<value_type> read(const CallContext&, const CommandCall& call) const {
    return Reader(call, key);
  }
};

template <typename T>
constexpr StateParam<T> state(std::string_view key) {
  return {key};
}
constexpr AppParam app() {
  return {};
}
constexpr DesktopParam desktop() {
  return {};
}
template <typename T>
constexpr ServiceParam<T> service() {
  return {};
}
constexpr ArgParam<std::string, &read_text> text(std::string_view key) {
  return {key, "text"};
}
constexpr ArgParam<std::optional<std::string>, &read_optional_text> optional_text(
    std::string_view key) {
  return {key, "optional text"};
}
constexpr ArgParam<std::vector<std::string>, &read_text_list> text_list(std::string_view key) {
  return {key, "list of text"};
}
constexpr ArgParam<Bytes, &read_bytes> byte_list(std::string_view key) {
  return {key, "byte list"};
}
constexpr ArgParam<std::optional<Bytes>, &read_optional_bytes> optional_byte_list(
    std::string_view key) {
  return {key, "optional byte list"};
}
constexpr ArgParam<bool, &read_bool> boolean(std::string_view key) {
  return {key, "boolean"};
}
constexpr ArgParam<std::optional<bool>, &read_optional_bool> optional_boolean(
    std::string_view key) {
  return {key, "optional boolean"};
}
constexpr ArgParam<std::uint32_t, &read_u32> u32(std::string_view key) {
  return {key, "unsigned 32-bit"};
}
constexpr ArgParam<std::optional<std::uint32_t>, &read_optional_u32> optional_u32(
    std::string_view key) {
  return {key, "optional unsigned 32-bit"};
}
constexpr ArgParam<std::uint64_t, &read_u64> u64(std::string_view key) {
  return {key, "unsigned 64-bit"};
}
constexpr ArgParam<nlohmann::json, &read_json_value> json_value(std::string_view key) {
  return {key, "JSON value"};
}
constexpr ArgParam<db::ProfileRecord, &read_profile_record> profile_record(std::string_view key) {
  return {key, "ProfileRecord"};
}

// ---- the row ----

struct CommandSpec {
  std::string_view name;
  Runs runs = Runs::Main;
  Reply reply = Reply::Value;
  std::vector<ParamInfo> params;
  // Gathers the parameters, calls the body, converts its value. May throw
  // whatever the body throws; the dispatcher catches it.
  std::function<Result<nlohmann::ordered_json>(const CallContext&, const CommandCall&)> run;
};

namespace detail {

template <typename T>
struct is_result : std::false_type {};
template <typename T>
struct is_result<Result<T>> : std::true_type {};

template <typename T>
struct is_basic_json : std::false_type {};
template <>
struct is_basic_json<nlohmann::json> : std::true_type {};
template <>
struct is_basic_json<nlohmann::ordered_json> : std::true_type {};

template <typename T>
concept HasToJson = requires(const T& v) {
  to_json(v);
};

template <typename T>
nlohmann::ordered_json value_json(const T& value) {
  if constexpr (HasToJson<T> && !is_basic_json<T>::value)
    return nlohmann::ordered_json(to_json(value));
  else
    return nlohmann::ordered_json(value);
}

// A value that holds the lines of a numbered stream says which (see HeldLines).
// The shell places such a reply as of its read, so its row runs on the main
// thread (Runs::Main): the read and the reply are then one turn of it, and no
// line newer than the read reaches the page between them (kHeldReplyRule).
template <typename T>
concept HoldsLines = requires(const T& v) {
  { held_lines(v) } -> std::same_as<HeldLines>;
};

template <typename T>
void note_held_lines(const CommandCall& call, const T& value) {
  if constexpr (HoldsLines<T>) {
    if (call.notes) call.notes->held_lines = held_lines(value);
  }
}

template <Reply Form, typename R>
Result<nlohmann::ordered_json> reply_of(const CommandCall& call, R&& out) {
  using T = std::decay_t<R>;
  if constexpr (std::is_same_v<T, Status>) {
    static_assert(Form == Reply::Null, "a body returning Status answers null");
    if (!out.ok()) return std::forward<R>(out).error();
    return nlohmann::ordered_json(nullptr);
  } else if constexpr (is_result<T>::value) {
    static_assert(Form == Reply::Value, "a Reply::Null body returns void or Status");
    if (!out.ok()) return std::forward<R>(out).error();
    note_held_lines(call, *out);
    return value_json(*out);
  } else {
    static_assert(Form == Reply::Value, "a Reply::Null body returns void or Status");
    note_held_lines(call, out);
    return value_json(out);
  }
}

}  // namespace detail

template <auto Body, Reply Form, typename... P>
Result<nlohmann::ordered_json> run_row(const CallContext& ctx, const CommandCall& call,
                                       const std::tuple<P...>& params) {
  std::tuple<std::optional<typename P::value_type>...> values;
  std::optional<Error> failure;
  // In declared order; the first failure stops the gathering.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          if (failure) return;
          auto r = std::get<I>(params).read(ctx, call);
          if (!r.ok())
            failure.emplace(std::move(r).error());
          else
            std::get<I>(values).emplace(std::move(*r));
        }(),
        ...);
  }
  (std::index_sequence_for<P...>{});
  if (failure) return std::move(*failure);

  using R = decltype(std::apply([](auto&... v) { return Body(std::move(*v)...); }, values));
  if constexpr (std::is_void_v<R>) {
    static_assert(Form == Reply::Null, "a body without a value answers null");
    std::apply([](auto&... v) { Body(std::move(*v)...); }, values);
    return nlohmann::ordered_json(nullptr);
  } else {
    return detail::reply_of<Form>(
        call, std::apply([](auto&... v) { return Body(std::move(*v)...); }, values));
  }
}

// A table row. `Body` is called with the parameters' values in declared order.
template <Reply Form, auto Body, typename... P>
CommandSpec command(std::string_view name, Runs runs, P... params) {
  CommandSpec spec;
  spec.name = name;
  spec.runs = runs;
  spec.reply = Form;
  spec.params = {params.info()...};
  spec.run = [tuple = std::tuple<P...>(params...)](const CallContext& ctx,
                                                   const CommandCall& call) {
    return run_row<Body, Form>(ctx, call, tuple);
  };
  return spec;
}

}  // namespace qx::ipc
