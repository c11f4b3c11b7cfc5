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

}  // namespace corvane::app::player
