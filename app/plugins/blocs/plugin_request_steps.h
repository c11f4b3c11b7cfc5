#pragma once

// The steps that the content and chart holders take for every kind of plug-in request: telling
// a plug-in's failure, and answering from the response cache before asking the plug-in.

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/bridge/generated/types.h"
#include "app/core/log/named_log.h"
#include "app/core/utils/settle.h"
#include "app/services/cache/plugin_cache_repository.h"
#include "app/services/plugin/plugin_exceptions.h"

namespace corvane::app::plugins {

// A plug-in request's outcome: its response, or the error it failed with.
using RequestOutcome = Settled<bridge::PluginResponse>;

// The plug-in failure that `error` carries, or null for any other error; it lives as long as
// `error`.
const PluginException* pluginError(const std::exception_ptr& error);

// When `error` is a plug-in's failure: the app-wide error bus hears of a plug-in that is not
// loaded or not found (`notFoundText` followed by its id), also when the page has gone, and
// `showOnPage` (where given) puts the plug-in's message in the holder's state. Returns false, and
// does nothing, for any other error.
bool publishPluginError(const std::exception_ptr& error, const QString& notFoundText,
                        const std::function<void(const QString& message)>& showOnPage);

// Where a request's answer is kept in the response cache, and what is logged along the way.
template <class T>
struct CachedAnswer {
  std::shared_ptr<PluginCacheRepository> cache;
  QString key;
  std::chrono::seconds staleAfter;
  CacheType type;
  std::function<QCoro::Task<T>(QString)> decode;
  std::function<QString(const T&)> encode;
  const char* logName;
  // Logged with the error when the stored entry cannot be read (it then counts as a miss).
  QString cacheReadFailure;
  // Logged with the error when the plug-in fails with another error than its own.
  QString requestFailure;
  // Logged with the plug-in's message when a refresh behind a shown entry fails.
  QString backgroundFailure;
};

// What the holder does at each step of a cached request.
template <class T>
struct CachedAnswerSteps {
  // Whether the holder still takes states.
  std::function<bool()> alive;
  // Puts a cached or answered value in the holder's state.
  std::function<void(const T&)> show;
  // Asks the plug-in.
  std::function<QCoro::Task<RequestOutcome>()> ask;
  // The value of a response of the expected kind, else none.
  std::function<std::optional<T>(const bridge::PluginResponse&)> take;
  // The request failed while nothing cached is shown; the holder may have gone.
  std::function<void(const std::exception_ptr&)> fail;
  // The plug-in answered with the wrong kind of response while nothing cached is shown.
  std::function<void()> unexpected;
};

// Serves the cached value first (unless `readCache` is false): a fresh one ends the request; with
// a stale one or none the plug-in is asked, and its answer is stored (also when the holder has
// gone) and shown. Once a cached value is shown, the refresh runs in the background: its failure
// is only logged and the page keeps what it shows.
template <class T>
QCoro::Task<> serveCachedThenRefresh(CachedAnswer<T> source, bool readCache,
                                     CachedAnswerSteps<T> steps) {
  bool shown = false;
  if (readCache) {
    auto reading = settle(source.cache->template getCachedWithStaleness<T>(
        source.key, source.staleAfter, source.decode, source.type));
    auto cached = co_await reading;
    if (cached.failed()) log::error(source.logName, source.cacheReadFailure, cached.error);
    if (!steps.alive()) co_return;
    if (cached.value && cached.value->value) {
      steps.show(*cached.value->value);
      shown = true;
      if (!cached.value->isStale) co_return;
    }
  }
  auto asking = steps.ask();
  const RequestOutcome outcome = co_await asking;
  const bool live = steps.alive();
  if (outcome.failed()) {
    const auto* failure = pluginError(outcome.error);
    if (shown && failure) {
      log::warning(source.logName, source.backgroundFailure + failure->message());
      co_return;
    }
    if (!failure) log::error(source.logName, source.requestFailure, outcome.error);
    if (!shown) steps.fail(outcome.error);
    co_return;
  }
  const std::optional<T> answer = steps.take(*outcome.value);
  if (!answer) {
    if (live && !shown) steps.unexpected();
    co_return;
  }
  source.cache->put(source.key, *answer, source.type, source.encode(*answer));
  if (live) steps.show(*answer);
}

}  // namespace corvane::app::plugins
