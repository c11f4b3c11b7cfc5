#include "app/plugins/utils/async_utils.h"

#include "app/bridge/bridge_errors.h"

namespace corvane::app::plugins {

QString errorText(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const bridge::NativeError& e) {
    return e.text();
  } catch (const bridge::BridgeException& e) {
    return e.message();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

}  // namespace corvane::app::plugins
