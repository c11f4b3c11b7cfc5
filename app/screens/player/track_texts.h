#pragma once

#include <QString>

#include "app/bridge/generated/types.h"

namespace corvane::app {

// The track's artist names joined by commas, or `unknown` when it names none.
QString artistNames(const bridge::Track& track, const QString& unknown);

}  // namespace corvane::app
