#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "app/services/player/mpv_player.h"
#include "tests/app/db/db_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/app_support/app_test_support.h"

namespace corvane::app::player::testing {

using app::testing::app;
using app::testing::runEventsFor;
using app::testing::waitUntil;

using db::testing::await;
using db::testing::LogCapture;

// The players of a test make no sound, at the pace of a sound card: an output that plays as fast
// as it decodes ends a long track within milliseconds, before a test can see it play.
inline void useSilentOutput() {
  app();
  MpvPlayer::setDefaultOptions({{"ao", "null"}});
}

// Silent and as fast as the files decode, for tests that only wait for tracks to end.
inline void useUntimedOutput() {
  app();
  MpvPlayer::setDefaultOptions({{"ao", "null"}, {"ao-null-untimed", "yes"}});
}

// Where the seeks of the given players landed, as the players report each one that was carried
// out. A test waits for a landing near its target, not for a position near it: the position from
// before the seek can already be near the target, and the checks after the wait would then run
// before the seek.
class SeekLandings {
 public:
  explicit SeekLandings(std::initializer_list<MpvPlayer*> players) {
    for (MpvPlayer* player : players)
      QObject::connect(player, &MpvPlayer::seekCompleted, &context_,
                       [this](Duration at) { landings_.push_back(at); });
  }
  // The last seek landed within `margin` of `target`.
  bool lastNear(Duration target, Duration margin) const {
    if (landings_.empty()) return false;
    const Duration off = landings_.back() - target;
    return off < margin && -off < margin;
  }
  int count() const { return int(landings_.size()); }

 private:
  // Ends the connections with the recorder.
  QObject context_;
  std::vector<Duration> landings_;
};

// Sine tones made once per test program with ffmpeg, in a folder removed at exit.
class Tones {
 public:
  static Tones& instance() {
    static Tones tones;
    return tones;
  }

  // A WAV tone of that many seconds.
  QString tone(int seconds, int frequency = 440) {
    const std::string name =
        "tone_" + std::to_string(seconds) + "_" + std::to_string(frequency) + ".wav";
    const auto path = dir_ / name;
    if (!std::filesystem::exists(path)) {
      const std::string cmd =
          "ffmpeg -loglevel error -y -f lavfi -i sine=frequency=" + std::to_string(frequency) +
          ":duration=" + std::to_string(seconds) + " -ac 1 -ar 22050 '" + path.string() + "'";
      EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    return QString::fromStdString(path.string());
  }

  // A FLAC file whose header promises `seconds` but whose data stops after a fifth of them:
  // playback ends early the way a dropped connection does.
  QString truncated(int seconds) {
    const auto full = dir_ / ("full_" + std::to_string(seconds) + ".flac");
    const auto path = dir_ / ("cut_" + std::to_string(seconds) + ".flac");
    if (!std::filesystem::exists(path)) {
      const std::string cmd = "ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=" +
                              std::to_string(seconds) + " -ac 1 -ar 22050 '" + full.string() + "'";
      EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
      const std::string bytes = corvane::testing::read_file(full);
      corvane::testing::write_file(path, bytes.substr(0, bytes.size() / 5));
    }
    return QString::fromStdString(path.string());
  }

  QString missing() const { return QString::fromStdString((dir_ / "missing.wav").string()); }

 private:
  Tones() = default;
  corvane::testing::TempDir dir_;
};

}  // namespace corvane::app::player::testing
