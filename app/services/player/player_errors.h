#pragma once

#include <QString>
#include <exception>
#include <stdexcept>
#include <string>

#include "app/core/log/named_log.h"

namespace corvane::app::player {

// A step of the player that ran past its time limit.
class TimeoutException : public std::runtime_error {
 public:
  explicit TimeoutException(const std::string& what) : std::runtime_error(what) {}
};

// The text of a caught error, as the log lines and the error handler read it.
inline QString errorText(const std::exception_ptr& error) { return log::describeError(error); }

}  // namespace corvane::app::player
