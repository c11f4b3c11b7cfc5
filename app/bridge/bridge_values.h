#pragma once

// Building blocks of the bridged value classes: shared immutable containers that compare by
// identity, an insertion-ordered map, required pattern handlers, and the one hashing and text
// rule that every generated record and union uses.

#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace corvane::app::bridge {

// An immutable container shared by every record built from it. Two values are equal only when
// they hold the very same container object: records compare their list fields by identity.
template <class T>
class Shared {
 public:
  Shared() : value_(std::make_shared<const T>()) {}
  explicit Shared(T value) : value_(std::make_shared<const T>(std::move(value))) {}

  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_.get(); }
  const T& get() const { return *value_; }

  bool operator==(const Shared& other) const { return value_ == other.value_; }
  const void* identity() const { return value_.get(); }

 private:
  std::shared_ptr<const T> value_;
};

template <class T>
using SharedList = Shared<QList<T>>;

// A map that keeps its keys in the order they first appeared; a repeated key replaces the
// value and keeps its first position.
template <class K, class V>
class OrderedMap {
 public:
  using Entry = std::pair<K, V>;

  void insertOrAssign(K key, V value) {
    for (auto& entry : entries_) {
      if (entry.first == key) {
        entry.second = std::move(value);
        return;
      }
    }
    entries_.append({std::move(key), std::move(value)});
  }
  const V* find(const K& key) const {
    for (const auto& entry : entries_) {
      if (entry.first == key) return &entry.second;
    }
    return nullptr;
  }
  bool contains(const K& key) const { return find(key) != nullptr; }
  qsizetype size() const { return entries_.size(); }
  bool isEmpty() const { return entries_.isEmpty(); }
  const QList<Entry>& entries() const { return entries_; }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  bool operator==(const OrderedMap& other) const { return entries_ == other.entries_; }

 private:
  QList<Entry> entries_;
};

// One handler of a pattern operation. It has no default, so leaving a handler out of the
// designated initialiser of a pattern set does not compile: every handler is required.
template <class F>
class Required {
 public:
  Required() = delete;
  template <class G>
  requires std::constructible_from<F, G&&> Required(G&& g)
      : f_(std::forward<G>(g)) {}  // NOLINT(google-explicit-constructor)

  template <class... A>
  decltype(auto) operator()(A&&... args) const {
    return f_(std::forward<A>(args)...);
  }

 private:
  F f_;
};

// ---- the hashing rule: a combination of every compared field ----------------------------

inline std::size_t hashCombine(std::size_t seed, std::size_t h) {
  return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

inline std::size_t bridgeHash(const QString& v) { return qHash(v); }
inline std::size_t bridgeHash(bool v) { return v ? 1231 : 1237; }
inline std::size_t bridgeHash(quint8 v) { return qHash(v); }
inline std::size_t bridgeHash(qint32 v) { return qHash(v); }
inline std::size_t bridgeHash(quint32 v) { return qHash(v); }
inline std::size_t bridgeHash(quint64 v) { return qHash(v); }
inline std::size_t bridgeHash(double v) { return qHash(v); }

template <class E>
requires std::is_enum_v<E> std::size_t bridgeHash(E v) {
  return qHash(static_cast<qint32>(v)) ^ 0x51ed27;
}
template <class T>
std::size_t bridgeHash(const Shared<T>& v) {
  return qHash(v.identity());
}
template <class T>
std::size_t bridgeHash(const std::shared_ptr<T>& v) {
  return qHash(static_cast<const void*>(v.get()));
}
template <class T>
requires requires(const T& t) { t.hashCode(); }
std::size_t bridgeHash(const T& v) { return v.hashCode(); }
template <class T>
std::size_t bridgeHash(const std::optional<T>& v) {
  return v ? hashCombine(1, bridgeHash(*v)) : 0x2545f491;
}
template <class A, class B>
std::size_t bridgeHash(const std::pair<A, B>& v) {
  return hashCombine(bridgeHash(v.first), bridgeHash(v.second));
}
template <class T>
std::size_t bridgeHash(const QList<T>& v) {
  std::size_t h = 0x27d4eb2d;
  for (const auto& x : v) h = hashCombine(h, bridgeHash(x));
  return h;
}
template <class K, class V>
std::size_t bridgeHash(const OrderedMap<K, V>& v) {
  std::size_t h = 0x165667b1;
  for (const auto& e : v) h = hashCombine(h, bridgeHash(e));
  return h;
}

// ---- the text form used in logs -----------------------------------------------------------

inline QString bridgeText(const QString& v) { return v; }
inline QString bridgeText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
inline QString bridgeText(quint8 v) { return QString::number(v); }
inline QString bridgeText(qint32 v) { return QString::number(v); }
inline QString bridgeText(quint32 v) { return QString::number(v); }
inline QString bridgeText(quint64 v) { return QString::number(v); }
inline QString bridgeText(double v) {
  return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

template <class E>
requires std::is_enum_v<E> QString bridgeText(E v) { return toString(v); }
template <class T>
requires requires(const T& t) { t.toString(); }
QString bridgeText(const T& v) { return v.toString(); }
template <class T>
QString bridgeText(const std::shared_ptr<T>& v) {
  return v ? v->toString() : QStringLiteral("null");
}
template <class T>
QString bridgeText(const std::optional<T>& v) {
  return v ? bridgeText(*v) : QStringLiteral("null");
}
template <class A, class B>
QString bridgeText(const std::pair<A, B>& v) {
  return QStringLiteral("(") + bridgeText(v.first) + QStringLiteral(", ") + bridgeText(v.second) +
         QStringLiteral(")");
}
template <class T>
QString bridgeText(const QList<T>& v) {
  QString out = QStringLiteral("[");
  for (qsizetype i = 0; i < v.size(); ++i) {
    if (i) out += QStringLiteral(", ");
    out += bridgeText(v[i]);
  }
  return out + QStringLiteral("]");
}
template <class K, class V>
QString bridgeText(const OrderedMap<K, V>& v) {
  QString out = QStringLiteral("{");
  bool first = true;
  for (const auto& e : v) {
    if (!first) out += QStringLiteral(", ");
    first = false;
    out += bridgeText(e.first) + QStringLiteral(": ") + bridgeText(e.second);
  }
  return out + QStringLiteral("}");
}
template <class T>
QString bridgeText(const Shared<T>& v) {
  return bridgeText(*v);
}

}  // namespace corvane::app::bridge
