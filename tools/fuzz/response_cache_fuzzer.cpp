// libFuzzer target for the codec of cached plug-in answers (home sections, chart entries, chart
// lists): the cache file is text written earlier and may come back damaged or edited. The first
// byte chooses the list kind, the rest is the cached text. A decode must give a list or refuse
// with one of the codec's own error classes; any other exception, a crash or a hang is a fault.
// What decodes must encode to a text that decodes again to the same values, which encode to the
// same text, so that a list read from the cache survives being written back.
#include <QCoreApplication>
#include <QEventLoop>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>

#include "app/services/cache/plugin_cache_codec.h"

namespace plugins = corvane::app::plugins;
namespace bridge = corvane::app::bridge;

namespace {

// Runs the event loop until the decode ends; an exception comes out of here as thrown.
template <class T>
QList<T> await(QCoro::Task<QList<T>> task) {
  std::optional<QList<T>> result;
  std::exception_ptr error;
  bool done = false;
  QEventLoop loop;
  auto run = [&]() -> QCoro::Task<void> {
    try {
      result = co_await task;
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
    loop.quit();
  };
  auto runner = run();
  if (!done) loop.exec();
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

// The codec's own refusals; anything else escapes and the fuzzer reports it.
template <class F>
bool refused(F&& decode) {
  try {
    decode();
    return false;
  } catch (const plugins::CacheTypeError& e) {
    if (*e.what() == '\0') __builtin_trap();
  } catch (const plugins::CacheFormatError& e) {
    if (*e.what() == '\0') __builtin_trap();
  } catch (const plugins::CacheArgumentError& e) {
    if (*e.what() == '\0') __builtin_trap();
  }
  return true;
}

template <class T>
void check(const QString& text, QCoro::Task<QList<T>> (*decode)(QString),
           QString (*encode)(const QList<T>&)) {
  QList<T> decoded;
  if (refused([&] { decoded = await(decode(text)); })) return;
  const QString encoded = encode(decoded);
  QList<T> again;
  // The codec's own output must always read back.
  try {
    again = await(decode(encoded));
  } catch (...) {
    __builtin_trap();
  }
  // Records compare their list fields by identity, so the values are compared in the codec's
  // own form: every field of every element is in the text.
  if (again.size() != decoded.size()) __builtin_trap();
  if (encode(again) != encoded) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // The decodes run on the global pool and report back through the event loop.
  new QCoreApplication(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1),
                                         static_cast<qsizetype>(size - 1));
  switch (data[0] % 3) {
    case 0:
      check<bridge::Section>(text, &plugins::decodeSectionsCacheAsync,
                             &plugins::encodeSectionsCache);
      break;
    case 1:
      check<bridge::ChartItem>(text, &plugins::decodeChartItemsCacheAsync,
                               &plugins::encodeChartItemsCache);
      break;
    case 2:
      check<bridge::ChartSummary>(text, &plugins::decodeChartListCacheAsync,
                                  &plugins::encodeChartListCache);
      break;
  }
  return 0;
}
