#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "native/api/downloader/download_manager.h"
#include "tests/support/temp_dir.h"

namespace corvane::native::downloader::testing {

// Every event the manager sends, and a way to wait for one.
class EventLog {
 public:
  DownloadEventSink sink() {
    return [this](const DownloadManagerEvent& event) {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
      changed_.notify_all();
    };
  }

  std::vector<DownloadManagerEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Waits until some event satisfies `match` and answers the first that does. The limit only
  // keeps a broken build from hanging; nothing here measures time.
  std::optional<DownloadManagerEvent> wait_for(
      const std::function<bool(const DownloadManagerEvent&)>& match) {
    std::unique_lock lock(mutex_);
    std::optional<DownloadManagerEvent> found;
    const bool ok = changed_.wait_for(lock, std::chrono::seconds(20), [&] {
      for (const auto& e : events_) {
        if (match(e)) {
          found = e;
          return true;
        }
      }
      return false;
    });
    if (!ok) {
      std::string seen;
      for (const auto& e : events_) {
        if (const DownloadTaskSnapshot* s = snapshot_of(e)) {
          seen += "\n  " + s->task_id + ": " + s->message.value_or("-") + " / " +
                  s->last_error.value_or("-");
        }
      }
      ADD_FAILURE() << "the awaited event did not come; updates:" << seen;
    }
    return found;
  }

  // The first update of the task in `state`.
  std::optional<DownloadTaskSnapshot> wait_for_state(const std::string& task_id,
                                                     DownloadTaskState state) {
    auto event = wait_for([&](const DownloadManagerEvent& e) {
      const DownloadTaskSnapshot* s = snapshot_of(e);
      return s && s->task_id == task_id && s->state == state;
    });
    if (!event) return std::nullopt;
    return *snapshot_of(*event);
  }

  // The task's snapshot once it has completed.
  std::optional<DownloadTaskSnapshot> wait_for_completion(const std::string& task_id) {
    auto event = wait_for([&](const DownloadManagerEvent& e) {
      auto* c = std::get_if<DownloadManagerEvent::TaskCompletedPendingAck>(&e);
      return c && c->value.task_id == task_id;
    });
    if (!event) return std::nullopt;
    return std::get<DownloadManagerEvent::TaskCompletedPendingAck>(*event).value;
  }

  std::vector<std::string> messages_of(const std::string& task_id) const {
    std::vector<std::string> out;
    for (const auto& e : events()) {
      const DownloadTaskSnapshot* s = snapshot_of(e);
      if (s && s->task_id == task_id && s->message && (out.empty() || out.back() != *s->message)) {
        out.push_back(*s->message);
      }
    }
    return out;
  }

  static const DownloadTaskSnapshot* snapshot_of(const DownloadManagerEvent& e) {
    if (auto* u = std::get_if<DownloadManagerEvent::TaskUpdated>(&e)) return &u->value;
    if (auto* c = std::get_if<DownloadManagerEvent::TaskCompletedPendingAck>(&e)) return &c->value;
    return nullptr;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<DownloadManagerEvent> events_;
};

inline plugin::Track direct_track(std::string id, std::string title, std::string url) {
  plugin::Track t;
  t.id = std::move(id);
  t.title = std::move(title);
  t.artists.emplace_back();
  t.artists.back().id = "ar";
  t.artists.back().name = "Artist";
  t.url = std::move(url);
  return t;
}

// A second of a tone in ADTS frames, as FFmpeg's AAC encoder makes it; `options` go to the
// muxer (its own ID3v2 tag, for one). Answers the file's bytes.
inline std::string adts_tone(const std::filesystem::path& path, const std::string& options = "") {
  const std::string command =
      "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 -ac 1 -fflags +bitexact "
      "-map_metadata -1 -c:a aac " +
      options + " -f adts '" + path.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return corvane::testing::read_file(path);
}

// A real picture (one transparent pixel): FFmpeg decodes the covers of the files it reads.
inline const std::string kOnePixelPng = std::string(
    "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89"
    "\0\0\0\x0bIDAT\x78\x9c\x63\x60\0\x02\0\0\x05\0\x01\x7a\x5e\xab\x3f"
    "\0\0\0\0IEND\xae\x42\x60\x82",
    68);

// What a command prints on its standard output and error.
inline std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// The file's title, artist, album and date as FFmpeg's own demuxer reads them, one "key=value"
// line each, in that order.
inline std::string ffmpeg_tags(const std::string& path) {
  std::string out;
  for (const char* key : {"title", "artist", "album", "date"}) {
    out += std::string(key) + "=" +
           output_of(std::string("ffprobe -v error -show_entries format_tags=") + key +
                     " -of default=nw=1:nk=1 '" + path + "'");
  }
  return out;
}

// Whether FFmpeg decodes the whole file without a complaint.
inline bool decodes_cleanly(const std::string& path) {
  return output_of("ffmpeg -v error -i '" + path + "' -f null - && echo decoded") == "decoded\n";
}

// Where the bytes after an ID3v2 tag at the start begin (0 without one).
inline std::size_t id3v2_end(const std::string& b) {
  if (b.size() < 10 || b.compare(0, 3, "ID3") != 0) return 0;
  std::size_t size = 0;
  for (int i = 6; i < 10; ++i) size = (size << 7) | static_cast<unsigned char>(b[i]);
  return 10 + size + ((b[5] & 0x10) ? 10 : 0);
}

// A manager over fresh folders, its events logged from the start.
struct ManagerFixture {
  explicit ManagerFixture(std::uint32_t concurrency = 2)
      : manager(*DownloadManager::create(plugin::PluginManager("unused-plugins"),
                                         (dir / "state").string(), (dir / "temp").string(),
                                         concurrency)) {
    manager.set_retry_delay_unit(std::chrono::milliseconds(1));
    std::filesystem::create_directories(dir / "music");
    manager.init_event_stream(log.sink());
  }

  // Workers that outlive the test must not reach the log.
  ~ManagerFixture() {
    manager.init_event_stream([](const DownloadManagerEvent&) {});
  }

  std::string downloads() const { return (dir / "music").string(); }

  corvane::testing::TempDir dir;
  EventLog log;
  DownloadManager manager;
};

}  // namespace corvane::native::downloader::testing
