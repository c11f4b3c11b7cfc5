#include "native/utils/json_reader.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <set>

namespace corvane::native::utils {

namespace {

// A character iterator that remembers how far the parser has read, so that the positions of
// events the parser reports without one (a repeated key, the end of a value) are known.
class TrackedIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackedIterator(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}
  reference operator*() const { return *at_; }
  TrackedIterator& operator++() {
    ++at_;
    if (at_ > *furthest_) *furthest_ = at_;
    return *this;
  }
  TrackedIterator operator++(int) {
    TrackedIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const TrackedIterator& other) const { return at_ == other.at_; }
  bool operator!=(const TrackedIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  const char** furthest_;
};

std::string line_and_column(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  const std::string_view before = text.substr(0, offset);
  const auto line = 1 + std::count(before.begin(), before.end(), '\n');
  const auto last_newline = before.rfind('\n');
  const auto column = last_newline == std::string_view::npos ? offset : offset - last_newline - 1;
  return "line " + std::to_string(line) + " column " + std::to_string(column);
}

struct DuplicateKey {
  std::string key;
  std::size_t offset;
};

// Finds where the value at a path ends in the text, by parsing it once more.
class ValueLocator {
 public:
  explicit ValueLocator(const std::vector<std::string>& target, const char* const* furthest,
                        const char* begin)
      : target_(target), furthest_(furthest), begin_(begin) {}

  std::optional<std::size_t> found() const { return found_; }

  bool null() { return complete(); }
  bool boolean(bool) { return complete(); }
  bool number_integer(Json::number_integer_t) { return complete(true); }
  bool number_unsigned(Json::number_unsigned_t) { return complete(true); }
  bool number_float(Json::number_float_t, const Json::string_t&) { return complete(true); }
  bool string(Json::string_t&) { return complete(); }
  bool binary(Json::binary_t&) { return complete(); }
  bool start_object(std::size_t) {
    frames_.push_back({false, 0, {}});
    return true;
  }
  bool key(Json::string_t& key) {
    frames_.back().key = key;
    return true;
  }
  bool end_object() {
    frames_.pop_back();
    return complete();
  }
  bool start_array(std::size_t) {
    frames_.push_back({true, 0, {}});
    return true;
  }
  bool end_array() {
    frames_.pop_back();
    return complete();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  struct Frame {
    bool array;
    std::size_t index;
    std::string key;
  };

  bool at_target() const {
    if (frames_.size() != target_.size()) return false;
    for (std::size_t i = 0; i < frames_.size(); ++i) {
      const Frame& f = frames_[i];
      if (f.array ? std::to_string(f.index) != target_[i] : f.key != target_[i]) return false;
    }
    return true;
  }

  // A value has ended at the current path; stop once it is the one looked for.
  bool complete(bool number = false) {
    if (at_target()) {
      const char* end = *furthest_;
      // The parser reads one character past a number to see where it ends.
      while (number && end > begin_ &&
             (end[-1] == '\0' || !std::strchr("0123456789+-.eE", end[-1])))
        --end;
      found_ = static_cast<std::size_t>(end - begin_);
      return false;
    }
    if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
    return true;
  }

  const std::vector<std::string>& target_;
  const char* const* furthest_;
  const char* begin_;
  std::vector<Frame> frames_;
  std::optional<std::size_t> found_;
};

std::string strip_exception_id(std::string_view what) {
  // nlohmann prefixes its messages with "[json.exception.parse_error.101] ".
  if (what.starts_with("[json.exception.")) {
    const auto end = what.find("] ");
    if (end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

}  // namespace

JsonReadError&& JsonReadError::within(std::string token) && {
  path.insert(path.begin(), std::move(token));
  return std::move(*this);
}

std::string JsonReadError::describe(std::string_view text) const {
  const char* furthest = text.data();
  ValueLocator locator(path, &furthest, text.data());
  const TrackedIterator first(text.data(), &furthest);
  const TrackedIterator last(text.data() + text.size(), &furthest);
  Json::sax_parse(first, last, &locator);
  if (!locator.found()) return message;
  return message + " at " + line_and_column(text, *locator.found());
}

std::expected<Json, std::string> parse_json_strict(std::string_view text) {
  const char* furthest = text.data();
  std::vector<std::set<std::string>> open_objects;
  const Json::parser_callback_t check_keys = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        open_objects.pop_back();
        break;
      case Json::parse_event_t::key: {
        auto key = parsed.get<std::string>();
        if (!open_objects.back().insert(key).second) {
          throw DuplicateKey{std::move(key), static_cast<std::size_t>(furthest - text.data())};
        }
        break;
      }
      default:
        break;
    }
    return true;
  };
  try {
    return Json::parse(TrackedIterator(text.data(), &furthest),
                       TrackedIterator(text.data() + text.size(), &furthest), check_keys);
  } catch (const DuplicateKey& duplicate) {
    return std::unexpected("duplicate field `" + duplicate.key + "` at " +
                           line_and_column(text, duplicate.offset));
  } catch (const Json::exception& e) {
    return std::unexpected(strip_exception_id(e.what()));
  }
}

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

JsonReadError invalid_type(const Json& value, std::string_view expected) {
  return {"invalid type: " + describe_json_value(value) + ", expected " + std::string(expected),
          {}};
}

std::expected<std::string, JsonReadError> read_json_string(const Json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

std::expected<std::optional<std::string>, JsonReadError> read_json_optional_string(
    const Json& value) {
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

std::expected<bool, JsonReadError> read_json_bool(const Json& value) {
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

namespace {

std::expected<std::uint64_t, JsonReadError> read_unsigned(const Json& value, std::uint64_t max,
                                                          std::string_view type_name) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > max) {
      return std::unexpected(JsonReadError{
          "invalid value: integer `" + value.dump() + "`, expected " + std::string(type_name), {}});
    }
    return n;
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n < 0) {
      return std::unexpected(JsonReadError{
          "invalid value: integer `" + value.dump() + "`, expected " + std::string(type_name), {}});
    }
    return static_cast<std::uint64_t>(n);
  }
  return std::unexpected(invalid_type(value, type_name));
}

}  // namespace

std::expected<std::uint32_t, JsonReadError> read_json_u32(const Json& value) {
  const auto n = read_unsigned(value, std::numeric_limits<std::uint32_t>::max(), "u32");
  if (!n) return std::unexpected(n.error());
  return static_cast<std::uint32_t>(*n);
}

std::expected<std::uint64_t, JsonReadError> read_json_u64(const Json& value) {
  return read_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "u64");
}

std::expected<std::vector<std::string>, JsonReadError> read_json_string_list(const Json& value) {
  return read_json_list<std::string>(value, read_json_string);
}

std::expected<std::size_t, JsonReadError> read_json_unit_enum(
    const Json& value, std::string_view enum_name, std::span<const std::string_view> names) {
  const auto unknown = [&](const std::string& text) {
    std::string message = "unknown variant `" + text + "`, expected one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) message += ", ";
      message += "`" + std::string(names[i]) + "`";
    }
    return JsonReadError{std::move(message), {}};
  };
  const auto index_of = [&](const std::string& text) -> std::optional<std::size_t> {
    const auto it = std::find(names.begin(), names.end(), text);
    if (it == names.end()) return std::nullopt;
    return static_cast<std::size_t>(it - names.begin());
  };
  if (value.is_string()) {
    const auto text = value.get<std::string>();
    if (const auto index = index_of(text)) return *index;
    return std::unexpected(unknown(text));
  }
  if (value.is_object() && value.size() == 1) {
    const auto& name = value.begin().key();
    const auto index = index_of(name);
    if (!index) return std::unexpected(unknown(name));
    if (!value.begin().value().is_null()) {
      return std::unexpected(invalid_type(value.begin().value(), "unit variant").within(name));
    }
    return *index;
  }
  return std::unexpected(invalid_type(value, enum_name));
}

std::optional<JsonReadError> read_json_record(const Json& value, std::string_view record_name,
                                              std::span<const JsonField> fields,
                                              bool accept_array) {
  if (value.is_object()) {
    std::vector<bool> present(fields.size(), false);
    for (auto it = value.begin(); it != value.end(); ++it) {
      const auto field = std::find_if(fields.begin(), fields.end(),
                                      [&](const JsonField& f) { return f.key == it.key(); });
      if (field == fields.end()) continue;
      present[static_cast<std::size_t>(field - fields.begin())] = true;
      if (auto error = field->read(it.value())) return std::move(*error).within(it.key());
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].required && !present[i]) {
        return JsonReadError{"missing field `" + std::string(fields[i].key) + "`", {}};
      }
    }
    return std::nullopt;
  }
  if (accept_array && value.is_array()) {
    if (value.size() != fields.size()) {
      return JsonReadError{"invalid length " + std::to_string(value.size()) + ", expected " +
                               std::string(record_name) + " with " + std::to_string(fields.size()) +
                               " elements",
                           {}};
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (auto error = fields[i].read(value[i])) return std::move(*error).within(std::to_string(i));
    }
    return std::nullopt;
  }
  return invalid_type(value, record_name);
}

}  // namespace corvane::native::utils
