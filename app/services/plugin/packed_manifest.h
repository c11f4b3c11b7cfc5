#pragma once

// What a packed plug-in's manifest says about itself before it is installed. The package is an
// untrusted download, so it is read within the native unpacker's own bounds: one whose
// manifest.json, entries or decompressed stream pass them is refused before anything else.

#include <QString>
#include <QStringList>

#include <expected>

#include "bridge/packed_archive.h"

namespace corvane::app::plugins {

struct PackedPluginManifest {
  QString id = QStringLiteral("unknown");
  // Two-letter upper-case codes, distinct, sorted.
  QStringList countryAllowlist;
};

// Why a package's manifest gives no answer; `pastLimits` when the package is refused for its
// size rather than unreadable.
struct PackedManifestError {
  QString message;
  bool pastLimits = false;
};

// Reads "id" and "country_allowlist" of the first regular file named manifest.json (any depth,
// any case) of the package file. A file that is no package or holds no manifest gives the
// defaults (the installer then names the fault); a package past the limits, a manifest that is
// no UTF-8 JSON or a malformed allow-list give the reason the package is refused. Blocks for as
// long as the package takes to read: run it on a worker.
std::expected<PackedPluginManifest, PackedManifestError> readPackedManifest(
    const QString& path, const packed::Limits& limits = {});

}  // namespace corvane::app::plugins
