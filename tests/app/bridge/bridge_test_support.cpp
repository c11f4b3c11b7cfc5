/*
 * Starts the application and loads the native test library once for the test run, then gives the
 * tests raw probe functions and a handle made through one of them. The environment's SetUp must
 * have run before a probe is first resolved, because the lookup goes through the loaded library. A
 * synchronous answer passes through takeAnswer, which copies its bytes before giving the buffer
 * back.
 */
#include "tests/app/bridge/bridge_test_support.h"

namespace corvane::app::bridge::testing {
namespace {


// The app object and the bridge, started once on the test build of the library.
class BridgeEnvironment : public app::testing::AppEnvironment {
 public:
  void SetUp() override {
    AppEnvironment::SetUp();
    app::testing::startNativeLibrary(CORVANE_BINARY_DIR "/tests/native-testing");
  }
};

// The test framework owns its environments.
const auto* environment = ::testing::AddGlobalTestEnvironment(
    new BridgeEnvironment);  // NOLINT(cppcoreguidelines-owning-memory)

template <class F>
F probe(const char* name) {
  return reinterpret_cast<F>(NativeLib::instance().exports().symbol(name));
}

}  // namespace

Probes& Probes::get() {
  // Resolved on the first call and kept for the process. A static at namespace scope would look
  // the symbols up before SetUp has loaded the library.
  static Probes p{
      probe<decltype(Probes::echo)>("corvane_testing_echo"),
      probe<decltype(Probes::handleCount)>("corvane_testing_handle_count"),
      probe<decltype(Probes::isBound)>("corvane_testing_is_bound"),
      probe<decltype(Probes::newPluginInfo)>("corvane_testing_new_plugin_info"),
      probe<decltype(Probes::streamTexts)>("corvane_testing_stream_texts"),
  };
  return p;
}

QByteArray takeAnswer(wire::SyncAnswer answer) {
  QByteArray out(reinterpret_cast<const char*>(answer.ptr), answer.len);
  NativeLib::instance().exports().freeSync()(answer);
  return out;
}

std::shared_ptr<PluginInfo> newPluginInfo(const char* name) {
  const QByteArray answer = takeAnswer(Probes::get().newPluginInfo(name));
  return decodeAnswer<std::shared_ptr<PluginInfo>>(
      reinterpret_cast<const std::uint8_t*>(answer.constData()),
      static_cast<std::size_t>(answer.size()),
      SuccessDecoder<std::shared_ptr<PluginInfo>>(&NativeLibCodec::sse_decode_plugin_info),
      nullptr);
}

}  // namespace corvane::app::bridge::testing
