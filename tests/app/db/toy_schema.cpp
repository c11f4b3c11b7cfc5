/*
 * Builds the store's collection schemas by hand for the tests: each one pairs a record type's ids,
 * indexes and links with the functions that encode, decode, identify and attach its records. Both
 * lists rely on the RecordTraits in the header, since propertySchemas and the codec functions are
 * instantiated from the same types. toySchemas describes folders and notes that refer to each
 * other, toySchemasV1 a smaller note under the same collection name and id.
 */
#include "tests/app/db/toy_schema.h"

namespace corvane::app::db::store::toy {

namespace {

template <class T>
T read(qint64 id, const RecordReader& reader, const OffsetTable& offsets, const OffsetMap& all) {
  T record;
  deserializeInto(record, reader, offsets, all);
  // The id is not among the properties in RecordTraits, so it has to come from the caller.
  record.id = id;
  return record;
}

EmbeddedSchema labelSchema() {
  return {"Label", 11, propertySchemas<Label>(), &deserializeProp<Label>};
}

}  // namespace

SchemaList toySchemas(std::optional<std::vector<IndexSchema>> noteIndexes) {
  auto folder = std::make_shared<CollectionSchema<Folder>>();
  folder->name = "Folder";
  folder->id = 1;
  folder->properties = propertySchemas<Folder>();
  folder->indexes = {{101, "name", {{"name", IndexType::Value, false}}, true, false}};
  // The last field names the link in Note that this backlink mirrors, so it must match the link
  // declared for notes below.
  folder->links = {{201, "notes", "Note", false, "folder"}};
  folder->deserializeProp = &deserializeProp<Folder>;
  folder->type = typeid(Folder);
  folder->estimateSize = &estimateSize<Folder>;
  folder->serialize = &serialize<Folder>;
  folder->deserialize = &read<Folder>;
  folder->getId = [](const Folder& f) { return f.id; };
  folder->getLinks = [](Folder& f) { return std::vector<LinkBase*>{&f.notes}; };
  folder->attach = [](const CollectionHandle& c, qint64 id, Folder& f) {
    f.id = id;
    // The binding is looked up by the name declared in links above; the two strings have to stay
    // equal.
    f.notes.attach(c.linkBinding("notes", id));
  };

  auto note = std::make_shared<CollectionSchema<Note>>();
  note->name = "Note";
  note->id = 2;
  note->properties = propertySchemas<Note>();
  // Only nullopt selects these defaults. A given but empty list leaves the notes with no index at
  // all.
  note->indexes = noteIndexes.value_or(std::vector<IndexSchema>{
      {102, "title", {{"title", IndexType::Hash, true}}, true, true},
      {103,
       "rank_weight",
       {{"rank", IndexType::Value}, {"weight", IndexType::Value}},
       false,
       false},
      {104, "body", {{"body", IndexType::Hash, true}}, false, false},
  });
  note->links = {{202, "folder", "Folder", true, ""}};
  note->embeddedSchemas = {labelSchema()};
  note->deserializeProp = &deserializeProp<Note>;
  note->type = typeid(Note);
  note->estimateSize = &estimateSize<Note>;
  note->serialize = &serialize<Note>;
  note->deserialize = &read<Note>;
  note->getId = [](const Note& n) { return n.id; };
  note->getLinks = [](Note& n) { return std::vector<LinkBase*>{&n.folder}; };
  note->attach = [](const CollectionHandle& c, qint64 id, Note& n) {
    n.id = id;
    n.folder.attach(c.linkBinding("folder", id));
  };
  return {folder, note};
}

SchemaList toySchemasV1() {
  auto note = std::make_shared<CollectionSchema<NoteV1>>();
  note->name = "Note";
  // Name, id and the title index 102 equal those in toySchemas, so both describe one collection in
  // two shapes.
  note->id = 2;
  note->properties = propertySchemas<NoteV1>();
  note->indexes = {{102, "title", {{"title", IndexType::Hash, true}}, true, true}};
  note->deserializeProp = &deserializeProp<NoteV1>;
  note->type = typeid(NoteV1);
  note->estimateSize = &estimateSize<NoteV1>;
  note->serialize = &serialize<NoteV1>;
  note->deserialize = &read<NoteV1>;
  note->getId = [](const NoteV1& n) { return n.id; };
  // NoteV1 has no link members, hence the empty list here and an attach that sets nothing but the
  // id.
  note->getLinks = [](NoteV1&) { return std::vector<LinkBase*>{}; };
  note->attach = [](const CollectionHandle&, qint64 id, NoteV1& n) { n.id = id; };
  return {note};
}

}  // namespace corvane::app::db::store::toy
