// The test content resolver written in JavaScript (tools/components/guests/
// plugin-content-resolver-js, a JavaScript engine compiled to WebAssembly by the component tool
// chain) runs on our runtime and answers a search exactly as the C test plug-in does. The
// build makes it into the build folder once the tool chain is installed (`npm ci` in
// tools/components); tools/ci.d/wasm-components.sh always does.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/native/wasm/fixtures.h"
#include "tests/support/temp_dir.h"

namespace corvane::native::wasm {
namespace {

const std::string js_plugin_path =
    std::string(CORVANE_BINARY_DIR) + "/wasm/plugin-content-resolver-js.wasm";

struct Answer {
  uint16_t status = 200;
  std::string body;
};

// The world's host functions: every HTTP request answered with `served`, an empty storage.
Linker serving(const Component& component, const Answer& served) {
  Linker linker;
  for (const auto& f : component.imported_functions()) {
    HostFunction answer = [](std::span<const Value>) -> std::expected<std::vector<Value>, Error> {
      return std::vector<Value>{Value::u64(7)};
    };
    if (f.name == "http-request") {
      answer = [&served](std::span<const Value>) -> std::expected<std::vector<Value>, Error> {
        const auto& body = served.body;
        return std::vector<Value>{Value::ok(Value::record(
            {{"status", Value::u16(served.status)},
             {"headers", Value::list({})},
             {"body", Value::bytes(std::vector<uint8_t>(body.begin(), body.end()))}}))};
      };
    } else if (f.name == "storage-get") {
      answer = [](std::span<const Value>) -> std::expected<std::vector<Value>, Error> {
        return std::vector<Value>{Value::none()};
      };
    } else if (f.name == "storage-set") {
      answer = [](std::span<const Value>) -> std::expected<std::vector<Value>, Error> {
        return std::vector<Value>{Value::bool_(true)};
      };
    }
    EXPECT_TRUE(linker.define(f.interface_name, f.name, f.params, f.results, answer));
  }
  return linker;
}

Instance instantiate(const Component& component, const Answer& served) {
  auto instance = Instance::instantiate(component, serving(component, served));
  if (!instance) ADD_FAILURE() << instance.error().message;
  return std::move(instance.value());
}

TEST(JsPlugin, SearchesAsTheCPluginDoes) {
  if (!std::filesystem::exists(js_plugin_path))
    GTEST_SKIP() << js_plugin_path << " is not built: run `npm ci` in tools/components";
  const auto bytes = corvane::testing::read_file(js_plugin_path);
  auto js = Component::from_bytes(
      *Engine::shared(), std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(js) << js.error().message;
  const auto c = testing::load_fixture("plugin-content-resolver");
  Answer served;
  auto js_instance = instantiate(*js, served);
  auto c_instance = instantiate(c, served);

  // Tracks bare and with artists and a duration, an album, a line without a title, a blank
  // line and text beyond ASCII; an answer other than 200 is the error.
  const std::string answer =
      "t1 First title\n"
      "t2 Second title\tArtist A,Artist B\t215000\n"
      "album:al3 An album\n"
      "\n"
      "t4\n"
      "t5 Caf\xc3\xa9 \xe2\x99\xab\tS\xc3\xb8ren\t7\n";
  struct Case {
    const char* name;
    uint16_t status;
    std::string body;
    const char* filter;
    Value token;
    size_t items;  // 0: the answer is the error
  } cases[] = {
      {"page", 200, answer, "album", Value::some(Value::string("p2")), 5},
      {"first page", 200, answer, "all", Value::none(), 5},
      {"refused", 503, "busy", "all", Value::none(), 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    served = {k.status, k.body};
    const auto search = [&](const Instance& instance) {
      auto results =
          testing::call(instance, "component:content-resolver/data-source", "search",
                        {Value::string("http://127.0.0.1/a"), Value::enum_(k.filter), k.token});
      return results.empty() ? Value::none() : results.front();
    };
    const Value from_c = search(c_instance);
    EXPECT_EQ(search(js_instance), from_c);
    // The comparison means something: the C plug-in answered the served lines.
    ASSERT_NE(from_c.payload(), nullptr);
    if (k.items) {
      EXPECT_TRUE(from_c.is_ok());
      EXPECT_EQ(from_c.payload()->items().front().list_size(), k.items);
    } else {
      EXPECT_EQ(from_c, Value::err(Value::string("busy")));
    }
  }
}

}  // namespace
}  // namespace corvane::native::wasm
