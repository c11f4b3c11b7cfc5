// Downloads end to end against a server on the loopback interface: the worker, the transfer,
// finalising and tagging.

#include "native/api/downloader/transfer.h"

#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>

#include <algorithm>
#include <filesystem>

#include "native/api/downloader/utils.h"
#include "native/utils/adts_file.h"
#include "tests/native/downloader/download_fixtures.h"
#include "tests/support/gate.h"
#include "tests/support/loopback_http_server.h"

namespace corvane::native::downloader {
namespace {

namespace fs = std::filesystem;
using corvane::testing::CannedResponse;
using corvane::testing::Gate;
using corvane::testing::LoopbackHttpServer;
using corvane::testing::read_file;
using corvane::testing::RecordedRequest;
using corvane::testing::write_file;
using testing::direct_track;
using testing::ManagerFixture;

// MPEG-1 layer III frames of 417 bytes (128 kbit/s, 44.1 kHz) holding silence.
std::string mp3_bytes(int frames) {
  std::string out;
  for (int i = 0; i < frames; ++i)
    out += std::string("\xFF\xFB\x90\x00", 4) + std::string(413, '\0');
  return out;
}

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "picture-bytes";

CannedResponse body(std::string bytes, int status = 200, std::string reason = "OK") {
  CannedResponse r;
  r.status = status;
  r.reason = std::move(reason);
  r.body = std::move(bytes);
  return r;
}

std::vector<std::string> targets(const LoopbackHttpServer& server) {
  std::vector<std::string> out;
  for (const auto& r : server.requests()) out.push_back(r.target);
  return out;
}

TEST(DownloadTransfer, ADirectDownloadIsStoredTaggedAndAnnounced) {
  const std::string song = mp3_bytes(12);
  LoopbackHttpServer server([&](const RecordedRequest& r) {
    if (r.target == "/cover.png") return body(kPng);
    auto answer = body(song);
    answer.headers = {{"Accept-Ranges", "bytes"}};
    return answer;
  });
  ManagerFixture f;
  plugin::Track track = direct_track("plain-1", "Song", server.url("/files/song.mp3"));
  track.album.emplace();
  track.album->title = "Album";
  track.album->year = 2001;
  track.lyrics = plugin::Lyrics{"  ", "[00:01] la", "(c) Label"};
  track.thumbnail.url = server.url("/small.png");
  track.thumbnail.url_high = server.url("/cover.png");

  const std::string id = f.manager.enqueue_task({track, f.downloads(), "high"});
  const auto done = f.log.wait_for_completion(id);
  ASSERT_TRUE(done);
  const DownloadTaskSnapshot& s = *done;
  EXPECT_EQ(s.state, DownloadTaskState::CompletedPendingAck);
  EXPECT_EQ(s.message, "Downloaded");
  EXPECT_EQ(s.last_error, std::nullopt);
  EXPECT_EQ(s.progress, 1.0);
  EXPECT_EQ(s.bytes_downloaded, song.size());
  EXPECT_EQ(s.total_bytes, song.size());
  EXPECT_EQ(s.file_name, build_download_file_name(track, "mp3"));
  EXPECT_EQ(s.target_path, (fs::path(f.downloads()) / s.file_name).string());
  EXPECT_FALSE(fs::exists(s.temp_path));
  EXPECT_EQ(f.log.messages_of(id),
            (std::vector<std::string>{"Queued", "Resolving stream", "Downloading",
                                      "Writing metadata", "Downloaded"}));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("range"), "bytes=0-");
  EXPECT_EQ(requests[1].target, "/cover.png");
  EXPECT_EQ(requests[1].header("range"), std::nullopt);

  {
    TagLib::MPEG::File file(s.target_path.c_str());
    ASSERT_TRUE(file.isValid());
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->title().to8Bit(true), "Song");
    EXPECT_EQ(tag->artist().to8Bit(true), "Artist");
    EXPECT_EQ(tag->album().to8Bit(true), "Album");
    EXPECT_EQ(tag->year(), 2001u);
    EXPECT_EQ(tag->comment().to8Bit(true), "(c) Label");
    const auto lyrics = tag->frameList("USLT");
    ASSERT_EQ(lyrics.size(), 1u);
    EXPECT_EQ(lyrics.front()->toString().to8Bit(true), "[00:01] la");
    const auto pictures = tag->frameList("APIC");
    ASSERT_EQ(pictures.size(), 1u);
    auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(pictures.front());
    EXPECT_EQ(apic->type(), TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    EXPECT_EQ(apic->mimeType().to8Bit(), "image/png");
    EXPECT_EQ(apic->description().to8Bit(), "Cover");
    EXPECT_EQ(apic->picture().size(), kPng.size());
  }

  // The same track again replaces the file; acknowledging keeps it.
  const std::string again = f.manager.enqueue_task({track, f.downloads(), "high"});
  ASSERT_TRUE(f.log.wait_for_completion(again));
  EXPECT_EQ(std::distance(fs::directory_iterator(f.downloads()), fs::directory_iterator()), 1);
  EXPECT_TRUE(f.manager.acknowledge_persisted(id));
  EXPECT_TRUE(fs::exists(s.target_path));
}

TEST(DownloadTransfer, AnAacDownloadIsTaggedInFrontOfItsFrames) {
  corvane::testing::TempDir source;
  const std::string song = testing::adts_tone(source / "song.aac");
  LoopbackHttpServer server([&](const RecordedRequest& r) {
    return body(r.target == "/cover.png" ? testing::kOnePixelPng : song);
  });
  ManagerFixture f;
  // The stream says mp3; the bytes are ADTS.
  plugin::Track track = direct_track("plain-aac", "Song", server.url("/files/song.mp3"));
  track.album.emplace();
  track.album->title = "Album";
  track.album->year = 2001;
  track.thumbnail.url = server.url("/cover.png");
  const std::string id = f.manager.enqueue_task({track, f.downloads(), "high"});
  const auto done = f.log.wait_for_completion(id);
  ASSERT_TRUE(done);
  const DownloadTaskSnapshot& s = *done;
  EXPECT_EQ(s.message, "Downloaded");
  EXPECT_EQ(s.last_error, std::nullopt);
  EXPECT_EQ(s.file_name, build_download_file_name(track, "aac"));

  const std::string stored = read_file(s.target_path);
  EXPECT_TRUE(stored.substr(testing::id3v2_end(stored)) == song) << "the frames as served";
  EXPECT_TRUE(testing::decodes_cleanly(s.target_path));
  EXPECT_EQ(testing::ffmpeg_tags(s.target_path),
            "title=Song\nartist=Artist\nalbum=Album\ndate=2001\n");
  TagLib::FileStream stream(s.target_path.c_str(), true);
  utils::AdtsFile file(&stream);
  ASSERT_TRUE(file.isValid());
  EXPECT_EQ(file.tag()->frameList("APIC").size(), 1u);
  EXPECT_EQ(std::distance(fs::directory_iterator(f.downloads()), fs::directory_iterator()), 1);
}

TEST(DownloadTransfer, TheBytesDecideTheExtension) {
  const std::string mp4 = std::string(
                              "\0\0\0\x18"
                              "ftypM4A \0\0\0\0M4A isom",
                              24) +
                          "data";
  const std::string webm = std::string("\x1A\x45\xDF\xA3", 4) + std::string(64, '\x01');
  struct Case {
    std::string path;
    std::string bytes;
    bool cover_missing;
    std::string ext;
    std::string last_error;  // with {path} for the final path; empty: none expected
  };
  const Case cases[] = {
      {"/a.mp3", mp4, false, "m4a", "Cannot parse audio file for tagging*"},
      {"/b.webm", webm, false, "webm",
       "Downloaded file format could not be verified from content; kept 'webm' extension hint; "
       "Cannot determine audio format for '{path}'"},
      {"/c.ogg", mp3_bytes(4), true, "mp3", "Artwork request failed with 404 Not Found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    LoopbackHttpServer server([&](const RecordedRequest& r) {
      if (r.target == "/missing.png") return body("nope", 404, "Not Found");
      return body(c.bytes);
    });
    ManagerFixture f;
    plugin::Track track = direct_track("plain" + c.path, "T", server.url(c.path));
    if (c.cover_missing) track.thumbnail.url = server.url("/missing.png");
    const std::string id = f.manager.enqueue_task({track, f.downloads(), "Medium"});
    auto done = f.log.wait_for([&](const DownloadManagerEvent& e) {
      return std::holds_alternative<DownloadManagerEvent::TaskCompletedPendingAck>(e);
    });
    ASSERT_TRUE(done);
    const auto& s = std::get<DownloadManagerEvent::TaskCompletedPendingAck>(*done).value;
    EXPECT_TRUE(s.file_name.ends_with("." + c.ext)) << s.file_name;
    EXPECT_TRUE(fs::exists(s.target_path));
    EXPECT_EQ(s.message, "Downloaded (metadata tagging failed)");
    ASSERT_TRUE(s.last_error);
    std::string expected = c.last_error;
    if (auto at = expected.find("{path}"); at != std::string::npos) {
      expected.replace(at, 6, s.target_path);
    }
    if (expected.ends_with("*")) {
      EXPECT_TRUE(s.last_error->starts_with(expected.substr(0, expected.size() - 1)))
          << *s.last_error;
    } else {
      EXPECT_EQ(*s.last_error, expected);
    }
    if (c.cover_missing) {
      TagLib::MPEG::File file(s.target_path.c_str());
      ASSERT_TRUE(file.ID3v2Tag());
      EXPECT_EQ(file.ID3v2Tag()->title().to8Bit(true), "T");
      EXPECT_TRUE(file.ID3v2Tag()->frameList("APIC").isEmpty());
    }
  }
}

// A task that was paused before a restart, with part of the file on disk.
std::string paused_task_file(const ManagerFixture& f, const std::string& url,
                             const std::string& part, const std::string& track_url = "") {
  plugin::Track track = direct_track("plain-r", "R", track_url.empty() ? url : track_url);
  DownloadTaskEntry e;
  e.task_id = "dl-1-0000abcd";
  e.track = track;
  e.download_dir = f.downloads();
  e.preferred_quality = "Medium";
  e.file_name = build_download_file_name(track, "mp3");
  e.target_path = (fs::path(f.downloads()) / e.file_name).string();
  e.temp_path = (f.dir / "temp" / (e.task_id + ".part")).string();
  e.state = DownloadTaskState::Downloading;
  e.selected_stream.emplace();
  e.selected_stream->url = url;
  e.selected_stream->format = "mp3";
  write_file(e.temp_path, part);
  write_file(f.dir / "state/downloads_state.json", serialize_persisted_tasks({e}));
  return e.task_id;
}

// Bytes that are not audio, so that nothing is written into the finished file.
std::string pattern(std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>('a' + i % 23);
  return out;
}

TEST(DownloadTransfer, AResumedTaskContinuesItsPartFile) {
  const std::string song = pattern(10000);
  for (const bool server_resumes : {true, false}) {
    SCOPED_TRACE(server_resumes ? "206" : "200");
    LoopbackHttpServer server([&](const RecordedRequest& r) {
      if (server_resumes && r.header("range") == "bytes=4000-") {
        auto answer = body(song.substr(4000), 206, "Partial Content");
        answer.headers = {{"Content-Range", "bytes 4000-" + std::to_string(song.size() - 1) + "/" +
                                                std::to_string(song.size())}};
        return answer;
      }
      return body(song);
    });
    ManagerFixture f;
    const std::string id = paused_task_file(f, server.url("/r.mp3"), song.substr(0, 4000));
    auto restored = f.manager.restore_tasks();
    ASSERT_TRUE(restored) << restored.error();
    ASSERT_EQ(restored->size(), 1u);
    EXPECT_EQ((*restored)[0].state, DownloadTaskState::Paused);
    EXPECT_EQ((*restored)[0].message, "Paused after restart");

    ASSERT_TRUE(f.manager.resume_task(id));
    auto done = f.log.wait_for([&](const DownloadManagerEvent& e) {
      return std::holds_alternative<DownloadManagerEvent::TaskCompletedPendingAck>(e);
    });
    ASSERT_TRUE(done);
    const auto& s = std::get<DownloadManagerEvent::TaskCompletedPendingAck>(*done).value;
    EXPECT_EQ(server.requests().front().header("range"), "bytes=4000-");
    EXPECT_TRUE(read_file(s.target_path) == song);
    EXPECT_EQ(s.total_bytes, song.size());
    EXPECT_EQ(s.bytes_downloaded, song.size());
    EXPECT_EQ(s.progress, 1.0);
    // The first progress report starts from what was on disk.
    auto first = f.log.wait_for_state(id, DownloadTaskState::Downloading);
    EXPECT_EQ(first->bytes_downloaded, 4000u);
  }
}

TEST(DownloadTransfer, PauseStopsAtTheNextChunkAndKeepsThePartFile) {
  for (const bool accepts_ranges : {true, false}) {
    SCOPED_TRACE(accepts_ranges);
    Gate gate;
    const std::string song = pattern(5000);
    LoopbackHttpServer server([&](const RecordedRequest&) {
      gate.pass();
      auto answer = body(song);
      if (accepts_ranges) answer.headers = {{"Accept-Ranges", "bytes"}};
      return answer;
    });
    ManagerFixture f;
    const std::string id = f.manager.enqueue_task(
        {direct_track("plain-p", "P", server.url("/p.mp3")), f.downloads(), ""});
    ASSERT_TRUE(f.log.wait_for_state(id, DownloadTaskState::Downloading));
    gate.wait_for_arrivals(1);
    EXPECT_TRUE(f.manager.pause_task(id));
    EXPECT_EQ(f.manager.get_task_snapshot(id)->state, DownloadTaskState::Downloading);
    gate.open();
    auto paused = f.log.wait_for_state(id, DownloadTaskState::Paused);
    ASSERT_TRUE(paused);
    EXPECT_EQ(paused->message,
              accepts_ranges ? "Paused" : "Paused (server does not support resume)");
    EXPECT_EQ(paused->bytes_downloaded, 0u);
    EXPECT_TRUE(fs::exists(paused->temp_path));
    auto stored = parse_persisted_tasks(read_file(f.dir / "state/downloads_state.json"));
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)[0].state, DownloadTaskState::Paused);

    ASSERT_TRUE(f.manager.resume_task(id));
    ASSERT_TRUE(f.log.wait_for([&](const DownloadManagerEvent& e) {
      return std::holds_alternative<DownloadManagerEvent::TaskCompletedPendingAck>(e);
    }));
    EXPECT_TRUE(read_file(f.manager.get_task_snapshot(id)->target_path) == song);
  }
}

TEST(DownloadTransfer, CancelDuringTheTransferRemovesTaskAndFiles) {
  Gate gate;
  LoopbackHttpServer server([&](const RecordedRequest&) {
    gate.pass();
    return body(mp3_bytes(8));
  });
  ManagerFixture f;
  const std::string id = f.manager.enqueue_task(
      {direct_track("plain-c", "C", server.url("/c.mp3")), f.downloads(), ""});
  auto downloading = f.log.wait_for_state(id, DownloadTaskState::Downloading);
  ASSERT_TRUE(downloading);
  gate.wait_for_arrivals(1);
  EXPECT_TRUE(f.manager.cancel_task(id, true));
  gate.open();
  ASSERT_TRUE(f.log.wait_for([&](const DownloadManagerEvent& e) {
    auto* r = std::get_if<DownloadManagerEvent::TaskRemoved>(&e);
    return r && r->task_id == id;
  }));
  EXPECT_FALSE(fs::exists(downloading->temp_path));
  EXPECT_FALSE(f.manager.get_task_snapshot(id));
  auto stored = parse_persisted_tasks(read_file(f.dir / "state/downloads_state.json"));
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->empty());
}

TEST(DownloadTransfer, FailedAttemptsAreRetriedThreeTimes) {
  LoopbackHttpServer server([](const RecordedRequest&) { return body("", 500, "Oops"); });
  ManagerFixture f;
  const std::string id = f.manager.enqueue_task(
      {direct_track("plain-e", "E", server.url("/e.mp3")), f.downloads(), ""});
  auto failed = f.log.wait_for_state(id, DownloadTaskState::Failed);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->message, "Download failed");
  EXPECT_EQ(failed->last_error, "Server responded with 500 Internal Server Error");
  EXPECT_EQ(server.requests().size(), 4u);
  const auto messages = f.log.messages_of(id);
  for (const char* m : {"Retrying (1/3)", "Retrying (2/3)", "Retrying (3/3)"}) {
    EXPECT_NE(std::find(messages.begin(), messages.end(), m), messages.end()) << m;
  }
  auto stored = parse_persisted_tasks(read_file(f.dir / "state/downloads_state.json"));
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)[0].retry_attempt, 3u);
  // A failed task starts over with four attempts of its own.
  server.set_handler([](const RecordedRequest&) { return body(mp3_bytes(3)); });
  ASSERT_TRUE(f.manager.resume_task(id));
  ASSERT_TRUE(f.log.wait_for([&](const DownloadManagerEvent& e) {
    return std::holds_alternative<DownloadManagerEvent::TaskCompletedPendingAck>(e);
  }));
}

TEST(DownloadTransfer, AForbiddenStreamIsResolvedAgain) {
  LoopbackHttpServer server([](const RecordedRequest& r) {
    if (r.target == "/signed.mp3") return body("", 403, "Forbidden");
    return body(mp3_bytes(3));
  });
  ManagerFixture f;
  // The stored stream is an old signed address; the track's own address is the fresh one.
  const std::string id =
      paused_task_file(f, server.url("/signed.mp3"), "", server.url("/fresh.mp3"));
  ASSERT_TRUE(f.manager.restore_tasks());
  ASSERT_TRUE(f.manager.resume_task(id));
  ASSERT_TRUE(f.log.wait_for([&](const DownloadManagerEvent& e) {
    return std::holds_alternative<DownloadManagerEvent::TaskCompletedPendingAck>(e);
  }));
  EXPECT_EQ(targets(server), (std::vector<std::string>{"/signed.mp3", "/fresh.mp3"}));
  const auto messages = f.log.messages_of(id);
  EXPECT_NE(std::find(messages.begin(), messages.end(), "Retrying (1/3)"), messages.end());
}

TEST(DownloadTransfer, ResolutionFailuresAreNotRetried) {
  ManagerFixture f;
  struct Case {
    std::string id;
    std::optional<std::string> url;
    std::string error;
  };
  const Case cases[] = {
      {"plain", std::nullopt, "No stream source available for 'T'"},
      {"plain", "HTTPS://h/a.mp3", "Invalid direct URL for 'T'"},
      {"plain", "ftp://h/a.mp3", "Invalid direct URL for 'T'"},
      {"nope::x", std::nullopt, "Plugin 'nope' not found"},
  };
  for (const Case& c : cases) {
    plugin::Track t = direct_track(c.id, "T", "");
    t.url = c.url;
    const std::string id = f.manager.enqueue_task({t, f.downloads(), ""});
    auto failed = f.log.wait_for_state(id, DownloadTaskState::Failed);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->last_error, c.error);
    const auto messages = f.log.messages_of(id);
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.starts_with("Retrying"); }),
              0);
  }
}

// The states a task's updates went through, in order, without repeats.
std::vector<DownloadTaskState> states_of(const testing::EventLog& log, const std::string& id) {
  std::vector<DownloadTaskState> out;
  for (const auto& e : log.events()) {
    const DownloadTaskSnapshot* s = testing::EventLog::snapshot_of(e);
    if (s && s->task_id == id && (out.empty() || out.back() != s->state)) out.push_back(s->state);
  }
  return out;
}

// Matches the event that removes the task.
std::function<bool(const DownloadManagerEvent&)> removal_of(const std::string& id) {
  return [id](const DownloadManagerEvent& e) {
    auto* r = std::get_if<DownloadManagerEvent::TaskRemoved>(&e);
    return r && r->task_id == id;
  };
}

TEST(DownloadCancel, DeletesOnlyThePartFileAndEndsAsCancelled) {
  Gate gate;
  LoopbackHttpServer server([&](const RecordedRequest&) {
    gate.pass();
    return body(mp3_bytes(8));
  });
  ManagerFixture f;
  const std::string id = f.manager.enqueue_task(
      {direct_track("plain-k", "K", server.url("/k.mp3")), f.downloads(), ""});
  auto downloading = f.log.wait_for_state(id, DownloadTaskState::Downloading);
  ASSERT_TRUE(downloading);
  gate.wait_for_arrivals(1);
  // An earlier download of the same track already sits at the final name.
  ASSERT_FALSE(downloading->target_path.empty());
  write_file(downloading->target_path, "the earlier download");
  EXPECT_TRUE(f.manager.cancel_task(id, true));
  gate.open();
  ASSERT_TRUE(f.log.wait_for(removal_of(id)));
  EXPECT_EQ(read_file(downloading->target_path), "the earlier download");
  EXPECT_FALSE(fs::exists(downloading->temp_path));
  EXPECT_EQ(states_of(f.log, id).back(), DownloadTaskState::Cancelled);
}

TEST(DownloadCancel, AQueuedTaskCancelledBeforeItsTurnEndsAsCancelledNotFailed) {
  Gate gate;
  LoopbackHttpServer server([&](const RecordedRequest&) {
    gate.pass();
    return body(mp3_bytes(4));
  });
  ManagerFixture f(1);
  const std::string first = f.manager.enqueue_task(
      {direct_track("plain-a", "A", server.url("/a.mp3")), f.downloads(), ""});
  ASSERT_TRUE(f.log.wait_for_state(first, DownloadTaskState::Downloading));
  gate.wait_for_arrivals(1);
  // The second waits for the one download slot with its worker already started.
  const std::string second = f.manager.enqueue_task(
      {direct_track("plain-b", "B", server.url("/b.mp3")), f.downloads(), ""});
  EXPECT_TRUE(f.manager.cancel_task(second, true));
  gate.open();
  ASSERT_TRUE(f.log.wait_for(removal_of(second)));
  const auto states = states_of(f.log, second);
  EXPECT_EQ(states.back(), DownloadTaskState::Cancelled);
  EXPECT_EQ(std::count(states.begin(), states.end(), DownloadTaskState::Failed), 0);
  EXPECT_TRUE(f.log.wait_for_state(first, DownloadTaskState::CompletedPendingAck));
}

TEST(DownloadCancel, AFinishedDownloadCannotBeCancelled) {
  LoopbackHttpServer server([&](const RecordedRequest&) { return body(mp3_bytes(4)); });
  ManagerFixture f;
  const std::string id = f.manager.enqueue_task(
      {direct_track("plain-d", "D", server.url("/d.mp3")), f.downloads(), ""});
  auto done = f.log.wait_for_state(id, DownloadTaskState::CompletedPendingAck);
  ASSERT_TRUE(done);
  EXPECT_FALSE(f.manager.cancel_task(id, true)) << "no cancel is reported that did not happen";
  EXPECT_TRUE(fs::exists(done->target_path));
  EXPECT_EQ(f.manager.get_task_snapshot(id)->state, DownloadTaskState::CompletedPendingAck);
}

TEST(DownloadTransfer, AnOversizedCoverIsLeftOutAndTheDownloadStillCompletes) {
  const std::string huge = kPng + std::string(kMaxArtworkBytes, 'x');
  for (const bool announced : {true, false}) {
    SCOPED_TRACE(announced);
    LoopbackHttpServer server([&](const RecordedRequest& r) {
      if (r.target == "/cover.png") {
        if (announced) return body(huge);
        // Compressed, the answer's length says nothing: the body itself is cut off at the limit.
        auto answer = body(corvane::testing::gzip_compress(huge));
        answer.headers = {{"Content-Encoding", "gzip"}};
        return answer;
      }
      return body(mp3_bytes(6));
    });
    ManagerFixture f;
    plugin::Track track = direct_track("plain-big", "Big", server.url("/song.mp3"));
    track.thumbnail.url = server.url("/cover.png");
    const std::string id = f.manager.enqueue_task({track, f.downloads(), ""});
    auto done = f.log.wait_for_state(id, DownloadTaskState::CompletedPendingAck);
    ASSERT_TRUE(done);
    ASSERT_TRUE(done->last_error);
    EXPECT_NE(done->last_error->find("Artwork is larger than"), std::string::npos)
        << *done->last_error;
    TagLib::MPEG::File file(done->target_path.c_str());
    ASSERT_TRUE(file.isValid());
    EXPECT_TRUE(!file.ID3v2Tag() || file.ID3v2Tag()->frameList("APIC").isEmpty());
  }
}

}  // namespace
}  // namespace corvane::native::downloader
