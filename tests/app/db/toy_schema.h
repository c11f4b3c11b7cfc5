#pragma once

// A small schema of its own for the object store's tests: notes with labels in folders.

#include <QList>
#include <QString>
#include <array>
#include <optional>
#include <string_view>

#include "app/services/db/store/collection.h"
#include "app/services/db/store/record_codec.h"
#include "app/services/db/store/schema.h"

namespace corvane::app::db::store::toy {

enum class Color : uint8_t { red, green, blue };

struct Label {
  Color color = Color::red;
  std::optional<QString> name;
  bool operator==(const Label&) const = default;
};

struct Folder {
  qint64 id = kAutoIncrement;
  QString name;
  Backlink<struct Note> notes;
};

struct Note {
  qint64 id = kAutoIncrement;
  std::optional<QString> body;
  bool done = false;
  std::optional<DateTime> due;
  std::optional<QList<Label>> labels;
  std::optional<Label> main;
  std::optional<qint64> rank;
  QString title;
  qint64 weight = 0;
  Link<Folder> folder;

  qint64 titleLength() const { return title.size(); }
};

// An older form of Note with fewer properties, stored under the same collection name.
struct NoteV1 {
  qint64 id = kAutoIncrement;
  QString title;
  qint64 weight = 0;
};

}  // namespace corvane::app::db::store::toy

namespace corvane::app::db::store {

template <>
struct EnumTraits<toy::Color> {
  static constexpr std::array<std::string_view, 3> names{"red", "green", "blue"};
  static constexpr std::size_t count = names.size();
};

template <>
struct RecordTraits<toy::Label> {
  static constexpr std::string_view name = "Label";
  using Props = std::tuple<Prop<"color", &toy::Label::color>, Prop<"name", &toy::Label::name>>;
};

template <>
struct RecordTraits<toy::Folder> {
  static constexpr std::string_view name = "Folder";
  using Props = std::tuple<Prop<"name", &toy::Folder::name>>;
};

template <>
struct RecordTraits<toy::Note> {
  static constexpr std::string_view name = "Note";
  using Props =
      std::tuple<Prop<"body", &toy::Note::body>, Prop<"done", &toy::Note::done>,
                 Prop<"due", &toy::Note::due>, Prop<"labels", &toy::Note::labels>,
                 Prop<"main", &toy::Note::main>, Prop<"rank", &toy::Note::rank>,
                 Prop<"title", &toy::Note::title>, Derived<"titleLength", &toy::Note::titleLength>,
                 Prop<"weight", &toy::Note::weight>>;
};

template <>
struct RecordTraits<toy::NoteV1> {
  static constexpr std::string_view name = "Note";
  using Props =
      std::tuple<Prop<"title", &toy::NoteV1::title>, Prop<"weight", &toy::NoteV1::weight>>;
};

}  // namespace corvane::app::db::store

namespace corvane::app::db::store::toy {

class NoteQuery : public QueryBase<Note, NoteQuery> {
 public:
  using QueryBase::QueryBase;
};

using Notes = Collection<Note, NoteQuery>;
using Folders = Collection<Folder>;

// The schema list; `noteIndexes` replaces the notes' declared indexes when given.
SchemaList toySchemas(std::optional<std::vector<IndexSchema>> noteIndexes = std::nullopt);
// Only the older notes, with a unique index on the title.
SchemaList toySchemasV1();

}  // namespace corvane::app::db::store::toy
