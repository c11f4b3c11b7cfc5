// libFuzzer target for the app's readers of documents from outside: synced lyrics from
// plug-ins, M3U files, the announcement feed, plug-in repository documents and backup files
// (every layout a backup reader accepts). The first byte chooses the reader, the rest is the
// document. Each reader must accept the text or refuse it with its own error class; any other
// exception, a crash or a broken promise of the result is a fault.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "app/core/models/backup/backup_document.h"
#include "app/core/models/backup/backup_errors.h"
#include "app/core/models/lyrics_models.h"
#include "app/plugins/models/plugin_repository_model.h"
#include "app/services/feed/feed_item.h"
#include "app/services/m3u_processor.h"

namespace app = corvane::app;

namespace {

void readLyrics(const QString& text) {
  const app::ParsedLyrics parsed(QString(), text);
  const auto& lines = parsed.lyrics();
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (lines[i].start.count() < 0) __builtin_trap();
    if (i > 0 && lines[i].start < lines[i - 1].start) __builtin_trap();
  }
}

void readM3u(const QString& text) {
  try {
    const QVariantMap playlist = app::parseM3UToJson(text);
    if (!playlist.contains(QStringLiteral("mediaItems"))) __builtin_trap();
    // Every duration the file gives is a millisecond count the import can hold, or unknown.
    for (const QVariant& item : playlist.value(QStringLiteral("mediaItems")).toList()) {
      const auto ms = app::m3uDurationMs(item.toMap().value(QStringLiteral("duration")));
      if (ms && *ms > quint64(std::numeric_limits<qint64>::max())) __builtin_trap();
    }
  } catch (const app::M3uFormatError& error) {
    if (error.message().isEmpty()) __builtin_trap();
  }
}

void readFeed(const QByteArray& bytes) {
  const QJsonDocument document = QJsonDocument::fromJson(bytes);
  try {
    const auto items = app::feed::parseFeed(document.isObject() ? QJsonValue(document.object())
                                                                : QJsonValue(document.array()));
    for (const auto& item : items) {
      if (item.id.isEmpty()) __builtin_trap();
    }
  } catch (const app::feed::FeedFormatError&) {
  }
}

void readRepository(const QByteArray& bytes) {
  const QJsonDocument document = QJsonDocument::fromJson(bytes);
  try {
    const auto repository = app::plugins::PluginRepositoryModel::fromJson(
        document.object(), QStringLiteral("https://example.invalid/repository.json"));
    for (const auto& plugin : repository.plugins) {
      for (const QString& code : plugin.countryAllowlist) {
        if (code.size() != 2) __builtin_trap();
      }
    }
  } catch (const app::plugins::RepositoryFormatError&) {
  }
}

void readBackup(const QString& text) {
  try {
    const auto document = app::backup::BackupDocument::decode(text);
    if (document.trackCount() > app::backup::BackupDocument::maxRecords) __builtin_trap();
  } catch (const app::backup::BackupFormatError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  const QString text = QString::fromUtf8(bytes);
  switch (data[0] % 5) {
    case 0: readLyrics(text); break;
    case 1: readM3u(text); break;
    case 2: readFeed(bytes); break;
    case 3: readRepository(bytes); break;
    case 4: readBackup(text); break;
  }
  return 0;
}
