// corvane-wasm-call describe COMPONENT     prints the component's imported and exported
//                                          functions with their types, as JSON
// corvane-wasm-call run COMPONENT CALLS    runs the calls listed in the JSON file CALLS, every
//                                          import answering with its arguments, and prints
//                                          one outcome per call
//
// Values are JSON by their component type: numbers (64-bit integers as decimal strings,
// "nan", "inf" and "-inf" for floats), strings for char, string and enum, arrays for lists,
// tuples and flags, objects for records, {"case": name, "value": v} for variants, null or
// {"some": v} for options and {"ok": v} or {"err": v} for results (v null without payload).
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "native/utils/text.h"
#include "native/wasm/component.h"
#include "native/wasm/instance.h"

namespace wasm = corvane::native::wasm;
using nlohmann::json;
using wasm::Type;
using wasm::TypeKind;
using wasm::Value;

namespace {

// Descends through the type recursively: the kind is set first for every type, then the switch
// adds the keys that kind needs. A list of strings becomes an object with its own "kind" and an
// "element" object holding the string's "kind".
json describe(const Type& t) {
  json out = {{"kind", wasm::kind_name(t.kind())}};
  switch (t.kind()) {
    case TypeKind::list:
    case TypeKind::option:
      // Lists and options have the same shape here, so only "kind" tells a reader which of the two
      // it is.
      out["element"] = describe(t.element());
      break;
    case TypeKind::record:
      out["fields"] = json::array();
      for (const auto& f : t.fields())
        out["fields"].push_back({{"name", f.name}, {"type", describe(f.type)}});
      break;
    case TypeKind::tuple:
      out["elements"] = json::array();
      for (const auto& e : t.elements()) out["elements"].push_back(describe(e));
      break;
    case TypeKind::variant:
      out["cases"] = json::array();
      for (const auto& c : t.cases()) {
        json one = {{"name", c.name}};
        // A case without payload gets no "type" key at all, rather than a null one.
        if (c.payload) one["type"] = describe(*c.payload);
        out["cases"].push_back(one);
      }
      break;
    case TypeKind::enum_:
    case TypeKind::flags:
      out["names"] = std::vector<std::string>(t.names().begin(), t.names().end());
      break;
    case TypeKind::result:
      // Either side of a result may lack a payload type; its key is then left out.
      if (t.ok()) out["ok"] = describe(*t.ok());
      if (t.err()) out["err"] = describe(*t.err());
      break;
    default:
      // Kinds without inner types or names are fully told by "kind".
      break;
  }
  return out;
}

// Parameter names and types sit in two parallel lists, joined here by index. Results have no
// names, so they are listed as bare types in order.
json describe(const std::vector<wasm::FunctionInfo>& functions) {
  json out = json::array();
  for (const auto& f : functions) {
    json params = json::array();
    for (size_t i = 0; i < f.params.size(); ++i) {
      params.push_back({{"name", f.param_names[i]}, {"type", describe(f.params[i])}});
    }
    json results = json::array();
    for (const auto& r : f.results) results.push_back(describe(r));
    out.push_back({{"interface", f.interface_name},
                   {"name", f.name},
                   {"params", params},
                   {"results", results}});
  }
  return out;
}

// JSON has no literal for these three values, so they come as strings. A string other than these
// falls through to get<double>(), which throws for it.
double to_double(const json& j) {
  if (j.is_string()) {
    auto s = j.get<std::string>();
    if (s == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (s == "inf") return std::numeric_limits<double>::infinity();
    if (s == "-inf") return -std::numeric_limits<double>::infinity();
  }
  return j.get<double>();
}

// The reverse of to_double. Without the strings the JSON library would print a non-finite number
// as null, and the three could not be told apart.
json from_double(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  return d;
}

// The decoder moves pos past the character it read, so pos must end at the string's size. "é"
// takes two bytes and leaves pos at 2 of 2, which passes; "ab" leaves it at 1 of 2 and throws. An
// empty string never reaches the decoder.
char32_t to_char(const std::string& s) {
  size_t pos = 0;
  auto c = s.empty() ? std::nullopt : corvane::native::utils::decode_utf8(s, pos);
  if (!c || pos != s.size()) throw std::runtime_error("not one character: " + s);
  return *c;
}

std::string from_char(char32_t c) {
  std::string out;
  corvane::native::utils::append_utf8(out, c);
  return out;
}

// The type leads and the JSON follows: each kind states which JSON form it expects, and containers
// recurse with their inner types. A mismatch throws from the JSON accessors or from here, which
// ends the whole run instead of becoming one call's outcome.
Value to_value(const Type& t, const json& j) {
  switch (t.kind()) {
    case TypeKind::bool_:
      return Value::bool_(j.get<bool>());
    case TypeKind::s8:
      return Value::s8(j.get<int8_t>());
    case TypeKind::u8:
      return Value::u8(j.get<uint8_t>());
    case TypeKind::s16:
      return Value::s16(j.get<int16_t>());
    case TypeKind::u16:
      return Value::u16(j.get<uint16_t>());
    case TypeKind::s32:
      return Value::s32(j.get<int32_t>());
    case TypeKind::u32:
      return Value::u32(j.get<uint32_t>());
    case TypeKind::s64:
      // 64-bit integers must be strings, as many JSON tools hold numbers as doubles and lose
      // digits past 2^53: 9007199254740993 would turn into 9007199254740992. A plain JSON number
      // throws here.
      return Value::s64(std::stoll(j.get<std::string>()));
    case TypeKind::u64:
      return Value::u64(std::stoull(j.get<std::string>()));
    case TypeKind::f32:
      return Value::f32(static_cast<float>(to_double(j)));
    case TypeKind::f64:
      return Value::f64(to_double(j));
    case TypeKind::char_:
      return Value::char_(to_char(j.get<std::string>()));
    case TypeKind::string:
      return Value::string(j.get<std::string>());
    case TypeKind::list: {
      std::vector<Value> items;
      for (const auto& e : j) items.push_back(to_value(t.element(), e));
      return Value::list(std::move(items));
    }
    case TypeKind::record: {
      std::vector<std::pair<std::string, Value>> fields;
      // Fields follow the order of the type, whatever the order in the JSON. A missing field
      // throws; a key the type doesn't have is not looked at.
      for (const auto& f : t.fields()) fields.emplace_back(f.name, to_value(f.type, j.at(f.name)));
      return Value::record(std::move(fields));
    }
    case TypeKind::tuple: {
      std::vector<Value> items;
      // The type sets the length, so an array that is too short throws at the first missing index.
      for (size_t i = 0; i < t.elements().size(); ++i)
        items.push_back(to_value(t.elements()[i], j.at(i)));
      return Value::tuple(std::move(items));
    }
    case TypeKind::variant: {
      auto name = j.at("case").get<std::string>();
      // The payload's type is known only once the case is found by name. "value" is read only for
      // a case with a payload, so other cases can leave it out.
      for (const auto& c : t.cases()) {
        if (c.name == name) {
          return Value::variant(
              name,
              c.payload ? std::optional<Value>(to_value(*c.payload, j.at("value"))) : std::nullopt);
        }
      }
      throw std::runtime_error("no case " + name);
    }
    case TypeKind::enum_:
      return Value::enum_(j.get<std::string>());
    case TypeKind::option:
      // The "some" wrapper keeps nested options apart: for an option of an option, null is none,
      // while {"some": null} is some holding none.
      return j.is_null() ? Value::none() : Value::some(to_value(t.element(), j.at("some")));
    case TypeKind::result: {
      // The presence of "ok" picks the side, and without it the value is an err. The JSON under
      // the key is read only if that side has a payload type, so {"ok": null} fits a result whose
      // ok carries nothing.
      bool ok = j.contains("ok");
      const auto& payload_type = ok ? t.ok() : t.err();
      std::optional<Value> payload;
      if (payload_type) payload = to_value(*payload_type, j.at(ok ? "ok" : "err"));
      return ok ? Value::ok(std::move(payload)) : Value::err(std::move(payload));
    }
    case TypeKind::flags:
      return Value::flags(j.get<std::vector<std::string>>());
    default:
      throw std::runtime_error(std::string("cannot make a value of type ") +
                               wasm::kind_name(t.kind()));
  }
}

// Works from the value's own kind, without a Type, and writes the forms to_value reads, so a
// printed result can serve as an argument in a later CALLS file.
json to_json(const Value& v) {
  switch (v.kind()) {
    case TypeKind::bool_:
      return v.as_bool();
    case TypeKind::s8:
    case TypeKind::s16:
    case TypeKind::s32:
      return v.as_signed();
    case TypeKind::u8:
    case TypeKind::u16:
    case TypeKind::u32:
      return v.as_unsigned();
    case TypeKind::s64:
      return std::to_string(v.as_signed());
    case TypeKind::u64:
      return std::to_string(v.as_unsigned());
    case TypeKind::f32:
      // Widening to double is exact but shows the float's rounding: an f32 made from 0.1 prints as
      // 0.10000000149011612.
      return from_double(v.as_f32());
    case TypeKind::f64:
      return from_double(v.as_f64());
    case TypeKind::char_:
      return from_char(v.as_char());
    case TypeKind::string:
      return v.as_string();
    case TypeKind::list: {
      json out = json::array();
      // A list held as bytes is read through bytes() and not items(). Both ways give the same
      // JSON, an array of numbers for a list of bytes.
      if (v.is_bytes()) {
        for (uint8_t b : v.bytes()) out.push_back(b);
      } else {
        for (const auto& e : v.items()) out.push_back(to_json(e));
      }
      return out;
    }
    case TypeKind::tuple: {
      json out = json::array();
      for (const auto& e : v.items()) out.push_back(to_json(e));
      return out;
    }
    case TypeKind::record: {
      json out = json::object();
      // Names and items are parallel. The JSON object sorts its keys, so the printed order can
      // differ from the record's.
      for (size_t i = 0; i < v.field_names().size(); ++i)
        out[v.field_names()[i]] = to_json(v.items()[i]);
      return out;
    }
    case TypeKind::variant: {
      json out = {{"case", v.case_name()}};
      if (v.payload()) out["value"] = to_json(*v.payload());
      return out;
    }
    case TypeKind::enum_:
      return v.case_name();
    case TypeKind::option:
      return v.is_some() ? json{{"some", to_json(*v.payload())}} : json(nullptr);
    case TypeKind::result:
      // The key is written even without a payload, with null as its value, unlike a variant, which
      // drops "value".
      return {{v.is_ok() ? "ok" : "err", v.payload() ? to_json(*v.payload()) : json(nullptr)}};
    case TypeKind::flags:
      return std::vector<std::string>(v.flag_names().begin(), v.flag_names().end());
    default:
      // A kind without a JSON form prints as null here, while to_value throws for one.
      return nullptr;
  }
}

// Binary mode keeps the bytes as they are on disk, which a component needs on platforms that
// translate line ends.
std::vector<uint8_t> read(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Imports are defined before instantiation, which takes the linker. One instance serves all calls
// in file order, so state a call leaves in the component is there for the next. Outcomes are
// printed together at the end: an exception midway prints none of them.
int run(const wasm::Component& component, const char* calls_path) {
  wasm::Linker linker;
  for (const auto& f : component.imported_functions()) {
    // With one parameter and one result of the same type, the import hands its argument straight
    // back. Other imports with a result answer with a tuple of all arguments: 7 and "x" come back
    // as the tuple (7, "x").
    bool single = f.results.size() == 1 && f.params.size() == 1 && f.results[0] == f.params[0];
    // The callback runs after this loop turn is over, so it captures the flag and the result count
    // by value and not f.
    auto defined = linker.define(
        f.interface_name, f.name, f.params, f.results,
        [single, results = f.results.size()](
            std::span<const Value> args) -> std::expected<std::vector<Value>, wasm::Error> {
          if (results == 0) return std::vector<Value>{};
          if (single) return std::vector<Value>{args[0]};
          return std::vector<Value>{Value::tuple({args.begin(), args.end()})};
        });
    if (!defined) throw std::runtime_error(defined.error().message);
  }
  auto instance = wasm::Instance::instantiate(component, linker);
  if (!instance) throw std::runtime_error(instance.error().message);
  auto bytes = read(calls_path);
  json calls = json::parse(bytes.begin(), bytes.end());
  json outcomes = json::array();
  for (const auto& c : calls) {
    auto interface_name = c.at("interface").get<std::string>();
    auto function_name = c.at("function").get<std::string>();
    std::optional<wasm::Function> function;
    // An empty interface name looks among the functions the component exports directly. An unknown
    // interface and an unknown function both leave the optional empty and meet in the same throw
    // below.
    if (interface_name.empty()) {
      function = instance->exported_function(function_name);
    } else if (auto api = instance->exported_interface(interface_name)) {
      function = api->function(function_name);
    }
    if (!function)
      throw std::runtime_error("no function " + function_name + " in '" + interface_name + "'");
    std::vector<Value> args;
    // The function's own parameter types drive the conversion. "args" is looked up only inside the
    // loop, so a call without parameters may omit it.
    for (size_t i = 0; i < function->param_types().size(); ++i) {
      args.push_back(to_value(function->param_types()[i], c.at("args").at(i)));
    }
    auto results = function->call(args);
    // A failed call is an outcome of its own and the loop goes on, unlike a malformed entry, which
    // throws.
    if (!results) {
      outcomes.push_back({{"error", results.error().message}});
      continue;
    }
    json values = json::array();
    // "ok" here means the call itself returned. A function that returns an err result still gives
    // {"ok": [{"err": ...}]}, and one without results gives {"ok": []}.
    for (const auto& r : *results) values.push_back(to_json(r));
    outcomes.push_back({{"ok", values}});
  }
  std::cout << outcomes.dump(2) << "\n";
  return 0;
}

}  // namespace

// Every failure below is thrown and ends in the one handler, with exit code 1. Calls that failed
// inside a run don't count: they are in the printed outcomes and the exit code stays 0.
int main(int argc, char** argv) {
  try {
    if (argc < 3)
      throw std::runtime_error("usage: corvane-wasm-call describe COMPONENT | run COMPONENT CALLS");
    std::string command = argv[1];
    // The component is loaded before the command is looked at, so an unreadable component is
    // reported even when the command is unknown.
    auto component = wasm::Component::from_bytes(*wasm::Engine::shared(), read(argv[2]));
    if (!component) throw std::runtime_error(component.error().message);
    if (command == "describe") {
      json out = {{"imports", describe(component->imported_functions())},
                  {"exports", describe(component->exported_functions())}};
      std::cout << out.dump(2) << "\n";
      return 0;
    }
    // A run without exactly one CALLS path falls through to the usage error.
    if (command == "run" && argc == 4) return run(*component, argv[3]);
    throw std::runtime_error("usage: corvane-wasm-call describe COMPONENT | run COMPONENT CALLS");
  } catch (const std::exception& e) {
    // Errors go to stderr, so stdout carries nothing but JSON for whoever parses it.
    std::cerr << "corvane-wasm-call: " << e.what() << "\n";
    return 1;
  }
}
