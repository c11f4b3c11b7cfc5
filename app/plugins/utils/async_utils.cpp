/*
 * Gives this namespace its error wording by forwarding to the log's describeError.
 */
#include "app/plugins/utils/async_utils.h"

#include "app/core/log/named_log.h"

namespace corvane::app::plugins {

QString errorText(const std::exception_ptr& error) { return log::describeError(error); }

}  // namespace corvane::app::plugins
