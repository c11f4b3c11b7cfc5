#pragma once

#include <QList>
#include <QString>
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "app/core/utils/date_time.h"
#include "app/services/db/store/record_io.h"
#include "app/services/db/store/store_error.h"

// Record codecs derived from a property list. A record type declares
//
//   template <> struct RecordTraits<Song> {
//     static constexpr std::string_view name = "Song";
//     using Props = std::tuple<Prop<"album", &Song::album>, Prop<"title", &Song::title>>;
//   };
//
// with its properties in their number order. The kind of each property (and whether it may be
// empty) follows from the member's type: bool, qint64, DateTime, QString, an enumeration with
// EnumTraits, or an embedded record type in std::optional<E> / std::optional<QList<E>>; any of
// the scalar kinds may be wrapped in std::optional. Derived<"n", &Song::fn> stores the long that a
// const member function computes and never reads it back.
namespace corvane::app::db::store {

enum class PropertyType : uint8_t { Bool, Byte, Long, DateTime, String, Object, ObjectList };

// The bytes a property's slot takes in the static part.
constexpr uint32_t slotSize(PropertyType type) {
  switch (type) {
    case PropertyType::Bool:
    case PropertyType::Byte:
      return 1;
    case PropertyType::Long:
    case PropertyType::DateTime:
      return 8;
    // String, Object and ObjectList keep only a three-byte position here; their content lies after
    // the static part, and position 0 means absent.
    default:
      return 3;
  }
}

template <class T>
struct RecordTraits;

// Stored enumerations: `names` lists the members in index order (`count` of them); a member is
// stored as its index, and an index naming no member reads as the first member.
template <class E>
struct EnumTraits;

// Lets a string literal serve as a template argument. N counts the closing zero and view drops it:
// "album" has N = 6 and a view of 5 characters. value must stay public, since a class used this
// way may have no private members.
template <std::size_t N>
struct FixedString {
  char value[N];
  constexpr FixedString(const char (&s)[N]) { std::copy_n(s, N, value); }
  constexpr std::string_view view() const { return std::string_view(value, N - 1); }
};

template <FixedString Name, auto Member>
struct Prop {
  static constexpr std::string_view name = Name.view();
  static constexpr auto member = Member;
  static constexpr bool derived = false;
};

template <FixedString Name, auto Getter>
struct Derived {
  static constexpr std::string_view name = Name.view();
  static constexpr auto getter = Getter;
  static constexpr bool derived = true;
};

template <class T>
concept StoredRecord = requires {
  typename RecordTraits<T>::Props;
};

template <class T>
concept StoredEnum = requires {
  EnumTraits<T>::count;
};

namespace detail {

// Takes the value type out of a pointer to member: qint64 Song::* gives qint64.
template <class M>
struct MemberType;
template <class C, class V>
struct MemberType<V C::*> {
  using type = V;
};

template <class V>
struct IsOptional : std::false_type {};
template <class V>
struct IsOptional<std::optional<V>> : std::true_type {
  using inner = V;
};

template <class V>
struct IsList : std::false_type {};
template <class V>
struct IsList<QList<V>> : std::true_type {
  using element = V;
};

// The stored value type without its std::optional.
template <class V>
struct BareOf {
  using type = V;
};
template <class V>
struct BareOf<std::optional<V>> {
  using type = V;
};

// The optional is stripped first, so qint64 and std::optional<qint64> are both Long. Types are
// matched exactly: an int member is neither a known scalar nor a stored record and stops the build
// at the static_assert.
template <class V>
constexpr PropertyType kindOf() {
  using B = typename BareOf<V>::type;
  if constexpr (std::is_same_v<B, bool>) {
    return PropertyType::Bool;
  } else if constexpr (std::is_same_v<B, qint64>) {
    return PropertyType::Long;
  } else if constexpr (std::is_same_v<B, DateTime>) {
    return PropertyType::DateTime;
  } else if constexpr (std::is_same_v<B, QString>) {
    return PropertyType::String;
  } else if constexpr (StoredEnum<B>) {
    return PropertyType::Byte;
  } else if constexpr (IsList<B>::value) {
    static_assert(StoredRecord<typename IsList<B>::element>, "lists hold embedded records");
    return PropertyType::ObjectList;
  } else {
    static_assert(StoredRecord<B>, "unsupported property type");
    return PropertyType::Object;
  }
}

template <class P>
constexpr PropertyType propKind() {
  if constexpr (P::derived) {
    return PropertyType::Long;
  } else {
    // A static constexpr member is const, and MemberType matches only the unqualified pointer
    // type, hence remove_cv.
    return kindOf<typename MemberType<std::remove_cv_t<decltype(P::member)>>::type>();
  }
}

// Keeps the std::optional, so readValue and writeValue can tell whether the member is able to hold
// null.
template <class P>
using MemberValue = typename MemberType<std::remove_cv_t<decltype(P::member)>>::type;

// The name is the key under which the embedded type's offsets are found in the OffsetMap; scalar
// and derived properties give an empty view.
template <class P>
constexpr std::string_view targetOf() {
  if constexpr (P::derived) {
    return {};
  } else {
    using B = typename BareOf<MemberValue<P>>::type;
    if constexpr (kindOf<MemberValue<P>>() == PropertyType::Object) {
      return RecordTraits<B>::name;
    } else if constexpr (kindOf<MemberValue<P>>() == PropertyType::ObjectList) {
      return RecordTraits<typename IsList<B>::element>::name;
    } else {
      return {};
    }
  }
}

template <class P>
std::vector<std::string_view> enumOf() {
  if constexpr (P::derived) {
    return {};
  } else {
    using B = typename BareOf<MemberValue<P>>::type;
    if constexpr (StoredEnum<B>) {
      return {EnumTraits<B>::names.begin(), EnumTraits<B>::names.end()};
    } else {
      return {};
    }
  }
}

// The comma fold calls f once per tuple entry, from left to right, with the index and the property
// type as template arguments. f takes no run-time arguments, so everything else has to be
// captured.
template <class Tuple, class F, std::size_t... I>
constexpr void forEachProp(F&& f, std::index_sequence<I...>) {
  (f.template operator()<I, std::tuple_element_t<I, Tuple>>(), ...);
}

template <class T, class F>
constexpr void forEachProp(F&& f) {
  using Props = typename RecordTraits<T>::Props;
  forEachProp<Props>(std::forward<F>(f), std::make_index_sequence<std::tuple_size_v<Props>>{});
}

}  // namespace detail

// One declared property as the engine sees it.
struct PropertyInfo {
  std::string_view name;
  PropertyType type;
  std::string_view target;                    // embedded type name for Object and ObjectList
  std::vector<std::string_view> enumMembers;  // names of a stored enumeration's members
};

// The position in the result is the property number, the same index that picks a slot in the
// OffsetTable.
template <StoredRecord T>
std::vector<PropertyInfo> propertyInfos() {
  std::vector<PropertyInfo> out;
  detail::forEachProp<T>([&]<std::size_t I, class P>() {
    out.push_back({P::name, detail::propKind<P>(), detail::targetOf<P>(), detail::enumOf<P>()});
  });
  return out;
}

// Declared ahead because the helpers in detail and these three templates call each other for
// embedded records.
template <StoredRecord T>
qsizetype estimateSize(const T& rec, const OffsetTable& offsets, const OffsetMap& all);
template <StoredRecord T>
void serialize(const T& rec, RecordWriter& writer, const OffsetTable& offsets,
               const OffsetMap& all);
template <StoredRecord T>
void deserializeInto(T& rec, const RecordReader& reader, const OffsetTable& offsets,
                     const OffsetMap& all);

namespace detail {

// A missing byte also falls back to the first member. With count = 3, byte 2 is kept and byte 3
// becomes 0.
template <class E>
E readEnum(std::optional<uint8_t> byte) {
  if (!byte || *byte >= EnumTraits<E>::count) return static_cast<E>(0);
  return static_cast<E>(*byte);
}

template <class E>
E readEmbedded(const RecordReader& reader, const OffsetMap& all) {
  E value{};
  deserializeInto(value, reader, all.at(RecordTraits<E>::name), all);
  return value;
}

// A null entry becomes a default record, not a gap, so the later items keep their indexes.
template <class E>
QList<E> readEmbeddedList(const std::vector<std::optional<RecordReader>>& items,
                          const OffsetMap& all) {
  QList<E> out;
  out.reserve(qsizetype(items.size()));
  for (const auto& item : items) out.push_back(item ? readEmbedded<E>(*item, all) : E{});
  return out;
}

// Absent data becomes nullopt in an optional number, time, text, object or list. Plain numbers,
// times and texts get 0, the epoch or an empty string instead. Objects and lists assign nullopt,
// so their members must be optional to compile.
template <class V>
void readValue(V& out, const RecordReader& reader, uint32_t pos, const OffsetMap& all) {
  constexpr PropertyType kind = kindOf<V>();
  constexpr bool optional = IsOptional<V>::value;
  using B = typename BareOf<V>::type;
  if constexpr (kind == PropertyType::Bool) {
    out = reader.readBool(pos);
  } else if constexpr (kind == PropertyType::Byte) {
    out = readEnum<B>(reader.readByte(pos));
  } else if constexpr (kind == PropertyType::Long) {
    auto v = reader.readLong(pos);
    if constexpr (optional)
      out = v;
    else
      out = v.value_or(0);
  } else if constexpr (kind == PropertyType::DateTime) {
    auto v = reader.readDateTime(pos);
    if constexpr (optional)
      out = v;
    else
      out = v.value_or(DateTime::epoch());
  } else if constexpr (kind == PropertyType::String) {
    auto v = reader.readText(pos);
    if constexpr (optional)
      out = std::move(v);
    else
      out = v ? std::move(*v) : QString();
  } else if constexpr (kind == PropertyType::Object) {
    auto sub = reader.readObject(pos);
    if (sub)
      out = readEmbedded<B>(*sub, all);
    else
      out = std::nullopt;
  } else {
    auto items = reader.readList(pos);
    using E = typename IsList<B>::element;
    if (items)
      out = readEmbeddedList<E>(*items, all);
    else
      out = std::nullopt;
  }
}

// Absent texts, objects and lists are not written at all: their slot stays at the 0 the
// RecordWriter cleared it to. Longs and times have no such free value, since 0 is a real number,
// so their null is stored as kNullLong.
template <class V>
void writeValue(const V& value, RecordWriter& writer, uint32_t pos, const OffsetMap& all) {
  constexpr PropertyType kind = kindOf<V>();
  constexpr bool optional = IsOptional<V>::value;
  using B = typename BareOf<V>::type;
  if constexpr (kind == PropertyType::Bool) {
    writer.writeBool(pos, value);
  } else if constexpr (kind == PropertyType::Byte) {
    writer.writeByte(pos, static_cast<uint8_t>(value));
  } else if constexpr (kind == PropertyType::Long) {
    writer.writeLong(pos, std::optional<qint64>(value));
  } else if constexpr (kind == PropertyType::DateTime) {
    writer.writeDateTime(pos, std::optional<DateTime>(value));
  } else if constexpr (kind == PropertyType::String) {
    if constexpr (optional)
      writer.writeText(pos, value ? &*value : nullptr);
    else
      writer.writeText(pos, &value);
  } else if constexpr (kind == PropertyType::Object) {
    if (!value) return;
    const OffsetTable& table = all.at(RecordTraits<B>::name);
    // table.back() is the static size of the embedded type. Slot positions inside it count from
    // the nested record's own start, so the same table serves at each depth.
    writer.writeObject(pos, table.back(),
                       [&](RecordWriter& nested) { serialize(*value, nested, table, all); });
  } else {
    if (!value) return;
    using E = typename IsList<B>::element;
    const OffsetTable& table = all.at(RecordTraits<E>::name);
    writer.writeList(pos, size_t(value->size()), table.back(), [&](size_t i, RecordWriter& nested) {
      serialize((*value)[qsizetype(i)], nested, table, all);
    });
  }
}

// Bounds the bytes a value takes beyond its slot. Text counts 3 for the length and 3 per UTF-16
// unit, so 10 units give 33; a list counts 3 for its length, 3 per entry and the full estimate of
// each item.
template <class V>
qsizetype estimateValue(const V& value, const OffsetMap& all) {
  constexpr PropertyType kind = kindOf<V>();
  constexpr bool optional = IsOptional<V>::value;
  using B = typename BareOf<V>::type;
  if constexpr (kind == PropertyType::String) {
    if constexpr (optional)
      return value ? 3 + 3 * value->size() : 0;
    else
      return 3 + 3 * value.size();
  } else if constexpr (kind == PropertyType::Object) {
    if (!value) return 0;
    return 3 + estimateSize(*value, all.at(RecordTraits<B>::name), all);
  } else if constexpr (kind == PropertyType::ObjectList) {
    if (!value) return 0;
    using E = typename IsList<B>::element;
    const OffsetTable& table = all.at(RecordTraits<E>::name);
    qsizetype size = 3 + 3 * value->size();
    for (const auto& item : *value) size += estimateSize(item, table, all);
    return size;
  } else {
    return 0;
  }
}

// Moves out of its argument, so pass a value that is no longer needed. Enumerations and longs come
// out as qint64, times as microseconds, and embedded records or lists as a std::any holding the
// type without its optional.
template <class V>
PropValue toPropValue(V&& value) {
  using D = std::decay_t<V>;
  constexpr PropertyType kind = kindOf<D>();
  if constexpr (IsOptional<D>::value) {
    if (!value) return std::monostate{};
    if constexpr (kind == PropertyType::Object || kind == PropertyType::ObjectList) {
      return std::any(std::move(*value));
    } else {
      return toPropValue(std::move(*value));
    }
  } else if constexpr (kind == PropertyType::Bool) {
    return bool(value);
  } else if constexpr (kind == PropertyType::Byte) {
    return qint64(value);
  } else if constexpr (kind == PropertyType::Long) {
    return qint64(value);
  } else if constexpr (kind == PropertyType::DateTime) {
    return value.microsecondsSinceEpoch();
  } else {
    return QString(std::move(value));
  }
}

}  // namespace detail

// offsets.back() is the size of the static part; with 13 there and one 10-unit text the estimate
// is 13 + 33 = 46. Derived properties need only their slot.
template <StoredRecord T>
qsizetype estimateSize(const T& rec, const OffsetTable& offsets, const OffsetMap& all) {
  qsizetype size = offsets.back();
  detail::forEachProp<T>([&]<std::size_t I, class P>() {
    if constexpr (!P::derived) size += detail::estimateValue(rec.*(P::member), all);
  });
  return size;
}

// The writer must have been opened with the static size of this same table, or slots would run
// into the variable data.
template <StoredRecord T>
void serialize(const T& rec, RecordWriter& writer, const OffsetTable& offsets,
               const OffsetMap& all) {
  detail::forEachProp<T>([&]<std::size_t I, class P>() {
    if constexpr (P::derived) {
      writer.writeLong(offsets[I], std::optional<qint64>((rec.*(P::getter))()));
    } else {
      detail::writeValue(rec.*(P::member), writer, offsets[I], all);
    }
  });
}

// Changes only members named by a Prop; the rest of rec keeps its values.
template <StoredRecord T>
void deserializeInto(T& rec, const RecordReader& reader, const OffsetTable& offsets,
                     const OffsetMap& all) {
  detail::forEachProp<T>([&]<std::size_t I, class P>() {
    if constexpr (!P::derived) detail::readValue(rec.*(P::member), reader, offsets[I], all);
  });
}

// One property read exactly as deserializing reads it; a derived property gives the raw stored
// long, the null marker included. Throws DatabaseError for a number the type does not have.
template <StoredRecord T>
PropValue deserializeProp(const RecordReader& reader, int propNo, uint32_t pos,
                          const OffsetMap& all) {
  PropValue out;
  bool found = false;
  detail::forEachProp<T>([&]<std::size_t I, class P>() {
    // The property number is known only at run time, so the walk visits each type and lets just
    // the matching one act.
    if (found || int(I) != propNo) return;
    found = true;
    if constexpr (P::derived) {
      // readLong answers nullopt both for a slot the record lacks and for a stored null. has
      // separates them: a lacking slot gives monostate, a stored null gives kNullLong again.
      out = reader.has(pos) ? PropValue(*reader.readLong(pos).or_else(
                                  [] { return std::optional<qint64>(kNullLong); }))
                            : PropValue(std::monostate{});
    } else {
      detail::MemberValue<P> value{};
      detail::readValue(value, reader, pos, all);
      out = detail::toPropValue(std::move(value));
    }
  });
  // Reached for negative numbers and for those past the end, such as 3 with three properties.
  if (!found) throw DatabaseError(QStringLiteral("Unknown property with id %1").arg(propNo));
  return out;
}

}  // namespace corvane::app::db::store
