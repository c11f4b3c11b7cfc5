#include "app/services/plugin/packed_manifest.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

#include "app/plugins/utils/json_text.h"
#include "app/utils/country_info.h"

namespace corvane::app::plugins {

namespace {

// The manifest's bytes; none when the file is no readable package or has no manifest.json.
// An error for a package past the limits.
std::expected<std::optional<QByteArray>, PackedManifestError> manifestEntry(const QString& path,
                                                                const packed::Limits& limits) {
  const auto file = packed::open_package(QFile::encodeName(path).toStdString());
  if (!file) {
    return std::unexpected(PackedManifestError{QStringLiteral("Cannot open file ") + path +
                                               QStringLiteral(": ") +
                                               QString::fromStdString(file.error())});
  }
  packed::ZstdSource source;
  if (!source.start(file->get(), limits)) return std::optional<QByteArray>();
  const std::unique_ptr<struct archive, decltype(&archive_read_free)> reader(archive_read_new(),
                                                                             &archive_read_free);
  if (!reader || archive_read_support_format_tar(reader.get()) != ARCHIVE_OK) {
    return std::optional<QByteArray>();
  }
  struct archive* a = reader.get();
  // Only a bound the package passed refuses it; any other fault is the installer's to name.
  const auto outcome = [&]() -> std::expected<std::optional<QByteArray>, PackedManifestError> {
    if (source.error.starts_with("decompressed archive is larger")) {
      return std::unexpected(PackedManifestError{QString::fromStdString(source.error), true});
    }
    return std::optional<QByteArray>();
  };
  if (archive_read_open(a, &source, nullptr, &packed::ZstdSource::read, nullptr) != ARCHIVE_OK) {
    return outcome();
  }
  packed::EntryTally tally;
  struct archive_entry* entry = nullptr;
  while (archive_read_next_header(a, &entry) >= ARCHIVE_WARN) {
    const char* raw = archive_entry_pathname(entry);
    const QString name = raw ? QString::fromUtf8(raw) : QString();
    if (auto refused = tally.add(entry, name.toStdString(), limits)) {
      return std::unexpected(PackedManifestError{QString::fromStdString(*refused), true});
    }
    if (archive_entry_filetype(entry) != AE_IFREG || name.isEmpty()) continue;
    if (QFileInfo(name).fileName().toLower() != QStringLiteral("manifest.json")) continue;
    const auto tooLarge = [&] {
      return std::unexpected(PackedManifestError{
          QStringLiteral("manifest.json is larger than %1 bytes").arg(limits.max_manifest_size),
          true});
    };
    if (packed::EntryTally::declared_size(entry) > limits.max_manifest_size) return tooLarge();
    QByteArray data;
    char chunk[16384];
    for (;;) {
      const la_ssize_t n = archive_read_data(a, chunk, sizeof chunk);
      if (n < 0) return outcome();
      if (n == 0) break;
      if (static_cast<std::uint64_t>(data.size() + n) > limits.max_manifest_size) {
        return tooLarge();
      }
      data.append(chunk, static_cast<qsizetype>(n));
    }
    return std::optional<QByteArray>(std::move(data));
  }
  return outcome();
}

}  // namespace

std::expected<PackedPluginManifest, PackedManifestError> readPackedManifest(
    const QString& path, const packed::Limits& limits) {
  const auto entry = manifestEntry(path, limits);
  if (!entry) return std::unexpected(entry.error());
  if (!*entry || (*entry)->isEmpty()) return PackedPluginManifest{};

  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(**entry);
  if (decoder.hasError()) {
    return std::unexpected(PackedManifestError{QStringLiteral("manifest.json is not valid UTF-8")});
  }
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    return std::unexpected(PackedManifestError{QStringLiteral("manifest.json is not valid JSON: ") +
                                               parseError.errorString()});
  }
  if (!doc.isObject()) return PackedPluginManifest{};
  const QJsonObject object = doc.object();

  PackedPluginManifest manifest;
  const QJsonValue id = object.value(QStringLiteral("id"));
  if (!id.isNull() && !id.isUndefined()) manifest.id = jsonTextForm(id);
  const QJsonValue allow = object.value(QStringLiteral("country_allowlist"));
  if (!allow.isNull() && !allow.isUndefined()) {
    if (!allow.isArray()) {
      return std::unexpected(PackedManifestError{QStringLiteral("country_allowlist is not a list")});
    }
    QStringList codes;
    for (const QJsonValue& element : allow.toArray()) {
      const QString code = element.isNull()
                               ? QString()
                               : CountryInfoService::normalizeCountryCode(jsonTextForm(element));
      if (!code.isEmpty() && !codes.contains(code)) codes << code;
    }
    std::sort(codes.begin(), codes.end());
    manifest.countryAllowlist = codes;
  }
  return manifest;
}

}  // namespace corvane::app::plugins
