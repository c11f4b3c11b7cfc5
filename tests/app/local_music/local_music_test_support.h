#pragma once

#include <QApplication>
#include <QColor>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "app/bridge/native_lib.h"
#include "app/services/local_music_service.h"
#include "tests/app/db/dao_fixture.h"

namespace corvane::app::testing {

using db::testing::await;
using db::testing::folderOf;

// The widget application and the real native library, started once per program.
class NativeEnvironment : public app::testing::AppEnvironment {
 public:
  void SetUp() override {
    AppEnvironment::SetUp();
    app::testing::startNativeLibrary();
  }
};

// Writes a one-second tone with the given tags (empty ones left out) and, when `cover` is not
// empty, that picture as its front cover.
inline QString makeTone(const QString& path, const QString& title = {}, const QString& artist = {},
                        const QString& album = {}, const QString& cover = {}) {
  QDir().mkpath(QFileInfo(path).path());
  QString command =
      QStringLiteral("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 ");
  if (!cover.isEmpty()) {
    command += QStringLiteral("-i '%1' -map 0:a -map 1:v -c:v copy -disposition:v attached_pic ")
                   .arg(cover);
  }
  command += QStringLiteral("-ar 22050 -ac 1 -fflags +bitexact -map_metadata -1 ");
  if (path.endsWith(QStringLiteral(".mp3"))) command += QStringLiteral("-id3v2_version 3 ");
  auto tag = [&](const char* key, const QString& value) {
    if (!value.isEmpty()) command += QStringLiteral("-metadata %1='%2' ").arg(key, value);
  };
  tag("title", title);
  tag("artist", artist);
  tag("album", album);
  command += QStringLiteral("'%1'").arg(path);
  EXPECT_EQ(std::system(command.toUtf8().constData()), 0) << command.toStdString();
  return path;
}

inline QString makeCover(const QString& path, QColor color) {
  QImage image(32, 32, QImage::Format_RGB32);
  image.fill(color);
  EXPECT_TRUE(image.save(path, "PNG"));
  return path;
}

inline QString sha256Id(const QString& path) {
  return QStringLiteral("local::") +
         QString::fromLatin1(
             QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// A database of the app's schema, a music folder, a cover cache and a service over them.
class LocalMusicTest : public db::testing::DaoTest {
 protected:
  void SetUp() override {
    DaoTest::SetUp();
    root = folderOf(dir);
    music = root + QStringLiteral("/music");
    QDir().mkpath(music);
    qunsetenv("USERPROFILE");
  }

  LocalMusicService service(std::function<std::optional<QString>()> downloads = [] {
    return std::optional<QString>();
  }) const {
    return LocalMusicService(db, {root + QStringLiteral("/cache/local_cover_art"),
                                  std::move(downloads)});
  }

  QString root, music;
};

}  // namespace corvane::app::testing
