/*
 * Converts tasks to the text of the state file and back, without touching the file itself. Writing
 * builds one object per task in a JSON array; reading runs a table of field readers over each
 * object and fills a fresh entry, whose run-time flags therefore start out false. The two
 * directions share no schema, so a persisted field has to be added both to the writer and to the
 * reader's table, under the same key.
 */
#include <cmath>
#include <optional>
#include <utility>

#include "native/api/downloader/download_manager.h"
#include "native/utils/json_reader.h"

// The download manager's state file: the persisted fields of every task as a JSON array.
namespace corvane::native::downloader {
namespace {

using utils::Json;
using utils::JsonField;
using utils::JsonReadError;
using utils::store_into;

Json optional_number(const std::optional<std::uint64_t>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json optional_text(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

std::expected<double, JsonReadError> read_progress(const Json& value) {
  // A progress that was not finite is written as null.
  if (value.is_null()) return 0.0;
  // Integers pass as well as fractions, so a progress of 1 reads as 1.0.
  if (!value.is_number()) return std::unexpected(utils::invalid_type(value, "f64"));
  return value.get<double>();
}

// Wraps a reader of T so that null gives an empty optional instead of reaching that reader; an
// error from the inner reader passes through unchanged. T has to be named by the caller, since the
// reader's type alone doesn't fix it.
template <typename T, typename Read>
auto optional_of(Read read) {
  return [read](const Json& value) -> std::expected<std::optional<T>, JsonReadError> {
    if (value.is_null()) return std::optional<T>();
    auto inner = read(value);
    if (!inner) return std::unexpected(std::move(inner.error()));
    return std::optional<T>(std::move(*inner));
  };
}

std::expected<DownloadTaskEntry, JsonReadError> read_task(const Json& value) {
  DownloadTaskEntry out;
  // Each row ties a key to a member of `out`, which is filled while the record is read. The four
  // rows marked false are the entry's optional members.
  const JsonField fields[] = {
      {"task_id", true, store_into(out.task_id, utils::read_json_string)},
      {"track", true, store_into(out.track, plugin::deserialize_track)},
      {"download_dir", true, store_into(out.download_dir, utils::read_json_string)},
      {"preferred_quality", true, store_into(out.preferred_quality, utils::read_json_string)},
      {"file_name", true, store_into(out.file_name, utils::read_json_string)},
      {"target_path", true, store_into(out.target_path, utils::read_json_string)},
      {"temp_path", true, store_into(out.temp_path, utils::read_json_string)},
      {"state", true, store_into(out.state, plugin::deserialize_download_status)},
      {"progress", true, store_into(out.progress, read_progress)},
      {"bytes_downloaded", true, store_into(out.bytes_downloaded, utils::read_json_u64)},
      {"total_bytes", false,
       store_into(out.total_bytes, optional_of<std::uint64_t>(utils::read_json_u64))},
      {"message", false, store_into(out.message, utils::read_json_optional_string)},
      {"last_error", false, store_into(out.last_error, utils::read_json_optional_string)},
      {"retry_attempt", true, store_into(out.retry_attempt, utils::read_json_u32)},
      {"selected_stream", false,
       store_into(out.selected_stream,
                  optional_of<plugin::StreamSource>(plugin::deserialize_stream_source))},
  };
  if (auto error = utils::read_json_record(value, "struct PersistedDownloadTask", fields, true)) {
    return std::unexpected(std::move(*error));
  }
  return out;
}

}  // namespace

std::string serialize_persisted_tasks(const std::vector<DownloadTaskEntry>& tasks) {
  Json list = Json::array();
  for (const DownloadTaskEntry& t : tasks) {
    // The reference is used only within this pass, because the next emplace_back may move the
    // array's elements.
    Json& o = list.emplace_back(Json::object());
    o["task_id"] = t.task_id;
    plugin::serialize_track(t.track, o["track"]);
    o["download_dir"] = t.download_dir;
    o["preferred_quality"] = t.preferred_quality;
    o["file_name"] = t.file_name;
    o["target_path"] = t.target_path;
    o["temp_path"] = t.temp_path;
    // Stored by name, so a paused task is written as "Paused" and not as 3;
    // deserialize_download_status has to accept the same names.
    o["state"] = std::string(download_task_state_name(t.state));
    // JSON has no NaN or infinity. Such a progress goes out as null and comes back as 0.0.
    o["progress"] = std::isfinite(t.progress) ? Json(t.progress) : Json(nullptr);
    o["bytes_downloaded"] = t.bytes_downloaded;
    o["total_bytes"] = optional_number(t.total_bytes);
    o["message"] = optional_text(t.message);
    o["last_error"] = optional_text(t.last_error);
    o["retry_attempt"] = t.retry_attempt;
    if (t.selected_stream) {
      plugin::serialize_stream_source(*t.selected_stream, o["selected_stream"]);
    } else {
      o["selected_stream"] = nullptr;
    }
  }
  return list.dump(2);
}

std::expected<std::vector<DownloadTaskEntry>, std::string> parse_persisted_tasks(
    std::string_view text) {
  return utils::read_json_text<std::vector<DownloadTaskEntry>>(text, [](const Json& value) {
    return utils::read_json_list<DownloadTaskEntry>(value, read_task);
  });
}

}  // namespace corvane::native::downloader
