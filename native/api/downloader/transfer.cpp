#include "native/api/downloader/transfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <vector>

#include "native/api/downloader/utils.h"
#include "native/utils/http_client.h"
#include "native/utils/text.h"

namespace corvane::native::downloader {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using utils::Bytes;

constexpr auto kProgressInterval = std::chrono::milliseconds(250);

std::string errno_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// The part file, written with retries of partial writes.
class PartFile {
 public:
  PartFile() = default;
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile() { close(); }

  std::expected<void, std::string> open(const std::string& path, bool append) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    fd_ = ::open(path.c_str(), flags, 0644);
    if (fd_ < 0) return std::unexpected(errno_text(errno));
    return {};
  }

  std::expected<void, std::string> write_all(const Bytes& buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t n = ::write(fd_, buffer.data() + done, buffer.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected("Write error: " + errno_text(errno));
      }
      done += static_cast<std::size_t>(n);
    }
    return {};
  }

  std::expected<void, std::string> close() {
    if (fd_ < 0) return {};
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR)
      return std::unexpected("Write error: " + errno_text(errno));
    return {};
  }

  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Writes what the buffer holds; with `close` the file is closed and the buffer freed.
std::expected<void, std::string> flush_part_buffer(PartFile& file, Bytes& buffer, bool close) {
  if (!file.is_open()) return {};
  auto written = file.write_all(buffer);
  buffer.clear();
  if (!written) return written;
  if (close) {
    Bytes().swap(buffer);
    return file.close();
  }
  return {};
}

std::expected<void, std::string> close_part_file(PartFile& file, Bytes& buffer) {
  return flush_part_buffer(file, buffer, true);
}

std::optional<std::string> header(const utils::HttpStream& response, std::string_view name) {
  for (const auto& [n, v] : response.headers()) {
    if (n == name) return v;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  std::uint64_t value = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::uint64_t file_size_or_zero(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

ArtworkOutcome fetch_artwork(const plugin::Track& track) {
  const plugin::Artwork& art = track.thumbnail;
  const std::string& url = art.url_high ? *art.url_high : art.url_low ? *art.url_low : art.url;
  if (utils::is_blank(url)) return std::monostate{};
  utils::HttpRequest request;
  request.url = url;
  auto response = utils::shared_http_client().open(std::move(request));
  if (!response) return "Failed to fetch artwork: " + response.error().text();
  if (response->status() < 200 || response->status() > 299) {
    return "Artwork request failed with " + status_text(response->status());
  }
  // A cover is a picture of a few hundred kilobytes; an answer far beyond that is no cover and
  // would otherwise be held whole in memory and written into the audio file.
  const std::string too_large = "Artwork is larger than " + std::to_string(kMaxArtworkBytes) +
                                " bytes";
  if (auto length = header(*response, "content-length")) {
    if (auto size = parse_u64(*length); size && *size > kMaxArtworkBytes) return too_large;
  }
  Bytes picture;
  for (;;) {
    auto chunk = response->next_chunk();
    if (!chunk) return "Failed to read artwork bytes: " + chunk.error().text();
    if (!*chunk) break;
    if (picture.size() + (*chunk)->size() > kMaxArtworkBytes) return too_large;
    picture.insert(picture.end(), (*chunk)->begin(), (*chunk)->end());
  }
  auto mime = image_mime_type(picture);
  if (!mime) {
    return std::string(
        "Artwork is not in a supported image format: the picture's leading bytes match no "
        "known image type");
  }
  return CoverPicture{std::move(*mime), std::move(picture)};
}

}  // namespace

std::expected<std::pair<std::string, std::optional<std::string>>, std::string>
finalize_download_file(DownloadTask& task, const std::string& part_path,
                       const plugin::StreamSource& stream) {
  const auto detected = probe_audio_container(part_path);
  plugin::Track track;
  std::string download_dir;
  std::string target_path;
  {
    std::lock_guard lock(task.mutex);
    track = task.entry.track;
    download_dir = task.entry.download_dir;
    target_path = task.entry.target_path;
  }
  std::string hint;
  {
    std::string ext = fs::path(target_path).extension().string();
    if (ext.size() > 1) {
      hint = ext.substr(1);
      for (char& c : hint) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
    } else {
      hint = download_file_extension(stream.format, stream.url);
    }
  }
  const std::string ext = detected ? std::string(container_extension(*detected)) : hint;
  const std::string file_name = build_download_file_name(track, ext);
  const fs::path final_path = fs::path(download_dir) / file_name;

  std::error_code ec;
  if (fs::exists(fs::symlink_status(final_path, ec))) {
    fs::remove(final_path, ec);
    if (ec) return std::unexpected("Could not remove stale target: " + ec.message());
  }
  fs::rename(part_path, final_path, ec);
  if (ec) {
    std::error_code copy_error;
    fs::copy_file(part_path, final_path, fs::copy_options::overwrite_existing, copy_error);
    if (copy_error) {
      return std::unexpected("Failed to copy part file to target: " + copy_error.message());
    }
    std::error_code ignored;
    fs::remove(part_path, ignored);
  }
  {
    std::lock_guard lock(task.mutex);
    task.entry.file_name = file_name;
    task.entry.target_path = final_path.string();
  }
  std::optional<std::string> warning;
  if (!detected) {
    warning = "Downloaded file format could not be verified from content; kept '" +
              final_path.extension().string().substr(final_path.has_extension() ? 1 : 0) +
              "' extension hint";
  }
  return std::pair{final_path.string(), std::move(warning)};
}

namespace {

// One transfer of a task's stream: the request (resuming what the part file holds), the body
// into the part file while the task is neither paused nor cancelled, then the finished file
// with its metadata. Each step answers an error that ends the transfer.
struct DownloadTransfer {
  DownloadManager& manager;
  const std::string& task_id;
  const DownloadTaskHandle& task;
  const plugin::StreamSource& stream;

  utils::HeaderList headers{};
  std::string temp_path{};
  std::string target_path{};
  std::uint64_t existing = 0;  // bytes already in the part file
  std::optional<utils::HttpStream> response{};
  std::uint16_t status = 0;
  bool resume_supported = false;
  std::uint64_t start_offset = 0;
  std::optional<std::uint64_t> total{};
  std::uint64_t written = 0;
  PartFile part{};
  Bytes buffer{};

  std::expected<void, std::string> read_task();
  std::expected<void, std::string> send_request();
  void read_length();
  std::expected<void, std::string> open_part_file();
  // Until the body ends (none), or the task is paused or cancelled (that outcome).
  std::expected<std::optional<TransferOutcome>, std::string> receive_body();
  std::expected<TransferOutcome, std::string> finish();
};

std::expected<void, std::string> DownloadTransfer::read_task() {
  {
    std::lock_guard lock(task->mutex);
    if (task->entry.selected_stream && task->entry.selected_stream->headers) {
      headers = *task->entry.selected_stream->headers;
    }
    temp_path = task->entry.temp_path;
    target_path = task->entry.target_path;
  }
  if (target_path.empty()) {
    return std::unexpected("Task " + task_id +
                           ": target path was not set (stream resolution may have been skipped)");
  }
  existing = file_size_or_zero(temp_path);
  return {};
}

// A stream the server refuses as unauthorised or gone is forgotten, so that the next attempt
// resolves a fresh one.
std::expected<void, std::string> DownloadTransfer::send_request() {
  headers.emplace_back("Range", "bytes=" + std::to_string(existing) + "-");
  utils::HttpRequest request;
  request.url = stream.url;
  request.headers = std::move(headers);
  auto opened = utils::shared_http_client().open(std::move(request));
  if (!opened) return std::unexpected("Request failed: " + opened.error().text());
  status = opened->status();
  if (status < 200 || status > 299) {
    if (status == 401 || status == 403 || status == 410) {
      std::lock_guard lock(task->mutex);
      task->entry.selected_stream.reset();
    }
    return std::unexpected("Server responded with " + status_text(status));
  }
  response.emplace(std::move(*opened));
  return {};
}

void DownloadTransfer::read_length() {
  resume_supported = status == 206;
  if (auto accept = header(*response, "accept-ranges"); accept && !accept->empty()) {
    resume_supported = iequals(*accept, "bytes");
  }
  start_offset = status == 206 ? existing : 0;
  if (auto range = header(*response, "content-range")) {
    if (auto slash = range->rfind('/'); slash != std::string::npos) {
      total = parse_u64(std::string_view(*range).substr(slash + 1));
    }
  }
  if (!total) {
    if (auto length = header(*response, "content-length")) {
      if (auto n = parse_u64(*length)) total = start_offset + *n;
    }
  }
}

std::expected<void, std::string> DownloadTransfer::open_part_file() {
  if (auto opened = part.open(temp_path, status == 206 && existing > 0); !opened) {
    return std::unexpected("Failed to open part file: " + opened.error());
  }
  buffer.reserve(kPartBufferBytes);
  written = start_offset;
  return {};
}

std::expected<std::optional<TransferOutcome>, std::string> DownloadTransfer::receive_body() {
  auto last_progress = Clock::now();
  for (;;) {
    bool pause;
    bool cancel;
    bool delete_files;
    {
      std::lock_guard lock(task->mutex);
      pause = task->entry.pause_requested;
      cancel = task->entry.cancel_requested;
      delete_files = task->entry.delete_files_on_cancel;
    }
    if (cancel) {
      (void)close_part_file(part, buffer);
      // The part file is the task's own; a file at the final name is not (see finish_cancelled).
      if (delete_files) (void)remove_file_if_exists(temp_path);
      return TransferOutcome::Cancelled;
    }
    if (pause) {
      if (auto closed = close_part_file(part, buffer); !closed) {
        return std::unexpected(closed.error());
      }
      manager.update_task_progress(
          task_id,
          {DownloadTaskState::Paused, written, total,
           resume_supported ? "Paused" : "Paused (server does not support resume)", std::nullopt});
      return TransferOutcome::Paused;
    }
    auto chunk = response->next_chunk();
    if (!chunk) return std::unexpected("Read error: " + chunk.error().text());
    if (!*chunk) break;
    written += (*chunk)->size();
    buffer.insert(buffer.end(), (*chunk)->begin(), (*chunk)->end());
    if (buffer.size() >= kPartBufferBytes) {
      if (auto flushed = flush_part_buffer(part, buffer, false); !flushed) {
        return std::unexpected(flushed.error());
      }
    }
    if (Clock::now() - last_progress >= kProgressInterval) {
      manager.update_task_progress(
          task_id, {DownloadTaskState::Downloading, written, total, "Downloading", std::nullopt});
      last_progress = Clock::now();
    }
  }
  if (auto closed = close_part_file(part, buffer); !closed) return std::unexpected(closed.error());
  return std::nullopt;
}

// The part file becomes the output file and gets the track's tags; a failure to tag leaves the
// download complete with the error beside it.
std::expected<TransferOutcome, std::string> DownloadTransfer::finish() {
  {
    // A cancel that came after the last chunk still wins; from here on it is refused, since
    // the file is about to take its final name.
    std::lock_guard lock(task->mutex);
    if (task->entry.cancel_requested) {
      if (task->entry.delete_files_on_cancel) (void)remove_file_if_exists(temp_path);
      return TransferOutcome::Cancelled;
    }
    task->entry.state = DownloadTaskState::WritingMetadata;
  }
  std::expected<std::pair<std::string, std::optional<std::string>>, std::string> finalized;
  try {
    finalized = finalize_download_file(*task, temp_path, stream);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("Finalize worker failed: ") + e.what());
  }
  if (!finalized) {
    return std::unexpected("Failed to finalize download output path: " + finalized.error());
  }
  const auto& [final_path, warning] = *finalized;
  const std::uint64_t final_total = total.value_or(written);
  manager.update_task_progress(task_id, {DownloadTaskState::WritingMetadata, written, final_total,
                                         "Writing metadata", std::nullopt});

  plugin::Track track;
  {
    std::lock_guard lock(task->mutex);
    track = task->entry.track;
  }
  const ArtworkOutcome artwork = fetch_artwork(track);
  std::optional<std::string> tag_error;
  try {
    if (auto tagged = tag_downloaded_file(final_path, track, artwork); !tagged) {
      tag_error = tagged.error();
    }
  } catch (const std::exception& e) {
    tag_error = std::string("Metadata worker failed: ") + e.what();
  }

  std::optional<std::string> last_error;
  if (warning && tag_error) {
    last_error = *warning + "; " + *tag_error;
  } else if (warning) {
    last_error = warning;
  } else if (tag_error) {
    last_error = tag_error;
  }
  const std::string message = last_error ? "Downloaded (metadata tagging failed)" : "Downloaded";
  manager.update_task_progress(task_id, {DownloadTaskState::CompletedPendingAck, written,
                                         final_total, message, std::move(last_error)});
  return TransferOutcome::Completed;
}

}  // namespace

std::expected<TransferOutcome, std::string> transfer_download(DownloadManager& manager,
                                                              const std::string& task_id,
                                                              const DownloadTaskHandle& task,
                                                              const plugin::StreamSource& stream) {
  DownloadTransfer transfer{manager, task_id, task, stream};
  if (auto read = transfer.read_task(); !read) return std::unexpected(read.error());
  manager.update_task_progress(task_id, {DownloadTaskState::Downloading, transfer.existing,
                                         std::nullopt, "Downloading", std::nullopt});
  if (auto sent = transfer.send_request(); !sent) return std::unexpected(sent.error());
  transfer.read_length();
  if (auto opened = transfer.open_part_file(); !opened) return std::unexpected(opened.error());
  auto received = transfer.receive_body();
  if (!received) return std::unexpected(received.error());
  if (*received) return **received;
  return transfer.finish();
}

}  // namespace corvane::native::downloader
