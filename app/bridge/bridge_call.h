#pragma once

// The app side's call machinery: argument buffers in native memory, the serializer and
// deserializer over the shared wire rules, reply and stream ports delivered on the app's event
// loop, answer decoding, and the three call shapes (asynchronous, synchronous, streaming).

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "app/bridge/bridge_errors.h"
#include "bridge/wire.h"

namespace corvane::app::bridge {

class NativeLibrary;

// The common exports of the library, each looked up by name on its first use.
class NativeExports {
 public:
  using GetInterfaceHash = std::int32_t (*)();
  using StorePostCobject = void (*)(wire::PostFn);
  using CreateShutdownCallback = wire::ShutdownFn (*)();
  using DispatchPrimary = void (*)(std::int32_t, std::int64_t, std::uint8_t*, std::int32_t,
                                   std::int32_t);
  using DispatchSync = wire::SyncAnswer (*)(std::int32_t, std::uint8_t*, std::int32_t,
                                            std::int32_t);
  using VecNew = std::uint8_t* (*)(std::int32_t);
  using VecResize = std::uint8_t* (*)(std::uint8_t*, std::int32_t, std::int32_t);
  using FreeSync = void (*)(wire::SyncAnswer);

  // `description` names the library in lookup errors: its path, or its plain name together
  // with the path that was tried first.
  NativeExports(const NativeLibrary& library, QString description);

  GetInterfaceHash getInterfaceHash() { return bind(getInterfaceHash_, "get_interface_hash"); }
  StorePostCobject storePostCobject() { return bind(storePostCobject_, "store_post_cobject"); }
  CreateShutdownCallback createShutdownCallback() {
    return bind(createShutdownCallback_, "create_shutdown_callback");
  }
  DispatchPrimary dispatchPrimary() { return bind(primary_, "pde_ffi_dispatcher_primary"); }
  DispatchSync dispatchSync() { return bind(sync_, "pde_ffi_dispatcher_sync"); }
  VecNew vecNew() { return bind(vecNew_, "vec_u8_new"); }
  VecResize vecResize() { return bind(vecResize_, "vec_u8_resize"); }
  FreeSync freeSync() { return bind(freeSync_, "free_wire_sync_sse"); }

  // Any export by name; throws the lookup error when it is missing.
  void* symbol(const char* name) const;
  const QString& description() const { return description_; }

 private:
  template <class F>
  F bind(F& slot, const char* name) {
    if (!slot) slot = reinterpret_cast<F>(symbol(name));
    return slot;
  }

  const NativeLibrary& library_;
  QString description_;
  GetInterfaceHash getInterfaceHash_ = nullptr;
  StorePostCobject storePostCobject_ = nullptr;
  CreateShutdownCallback createShutdownCallback_ = nullptr;
  DispatchPrimary primary_ = nullptr;
  DispatchSync sync_ = nullptr;
  VecNew vecNew_ = nullptr;
  VecResize vecResize_ = nullptr;
  FreeSync freeSync_ = nullptr;
};

// A growable argument buffer whose storage belongs to the native library. It starts at 8
// bytes and, when a write would reach or pass its capacity, grows to twice the capacity or the
// length needed, whichever is larger. It is handed to an entry point once, which frees it.
class ArgumentBuffer {
 public:
  explicit ArgumentBuffer(NativeExports& exports);
  ArgumentBuffer(const ArgumentBuffer&) = delete;
  ArgumentBuffer& operator=(const ArgumentBuffer&) = delete;

  std::uint8_t* grow(std::size_t n);

  struct Handover {
    std::uint8_t* ptr;
    std::int32_t capacity;
    std::int32_t used;
  };
  // Gives the buffer to the native side; a second hand-over is a state error.
  Handover handOver();

  std::int32_t capacity() const { return capacity_; }
  std::int32_t used() const { return used_; }
  const std::uint8_t* data() const { return ptr_; }

 private:
  NativeExports& exports_;
  std::uint8_t* ptr_;
  std::int32_t capacity_;
  std::int32_t used_ = 0;
  bool handedOver_ = false;
};

struct SerializerStorage {
  explicit SerializerStorage(NativeExports& exports) : buffer(exports) {}
  ArgumentBuffer buffer;
};

// Writes call arguments straight into native memory.
class Serializer : private SerializerStorage, public wire::Writer<ArgumentBuffer> {
 public:
  explicit Serializer(NativeExports& exports)
      : SerializerStorage(exports), wire::Writer<ArgumentBuffer>(buffer) {}
  ArgumentBuffer& argumentBuffer() { return buffer; }
  void write_qstring(const QString& s) {
    const QByteArray utf8 = s.toUtf8();
    write_text(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
  }
};

// Decoding failures become the app's bridge exceptions.
struct AppFail {
  [[noreturn]] static void fail(wire::Failure failure, std::string_view detail);
};

class Deserializer : public wire::Reader<AppFail> {
 public:
  Deserializer(const std::uint8_t* data, std::size_t size) : wire::Reader<AppFail>(data, size) {}
  explicit Deserializer(const QByteArray& bytes)
      : Deserializer(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                     static_cast<std::size_t>(bytes.size())) {}
  QString read_qstring() {
    const std::string_view v = read_text_view();
    return QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()));
  }
};

// Raised inside answer decoding when a stream's end arrives.
struct EndOfStream {};

// Reply and stream ports. The native side posts from any thread; each message is handed to
// its port's receiver on the thread the manager was attached to (the app's event loop).
class PortManager {
 public:
  using Receiver = std::function<void(const QByteArray&)>;

  static PortManager& instance();

  // Delivery happens on the thread of `context`.
  void attach(QObject* context);

  // A one-shot port: closed by its first message.
  std::int64_t openReply(Receiver receiver);
  // A stream port: closed by a message other than a success, or by `close`.
  std::int64_t openStream(Receiver receiver);
  void close(std::int64_t port);
  bool isOpen(std::int64_t port) const;

  // Answers every port at the end of the app's event loop, on its thread: answers already
  // posted are handed over first, then each reply port still open gets the closing answer, a
  // fatal one, each stream its end, and so does every port the woken work opens meanwhile.
  // Nothing would deliver their answers later, and the work waiting on them would wait for
  // good.
  void endAll();
  static const QString& closingText();

  // The posting function handed to the native library.
  static bool post(std::int64_t port, const wire::PostedMessage* message);

 private:
  struct Entry {
    Receiver receiver;
    bool oneShot;
  };
  std::int64_t open(Receiver receiver, bool oneShot);
  bool deliver(std::int64_t port, QByteArray bytes);
  // Runs the deliveries posted to the event loop and not yet run.
  void runPosted();

  mutable std::mutex mutex_;
  std::unordered_map<std::int64_t, Entry> ports_;
  std::int64_t next_ = 1;
  QPointer<QObject> context_;
};

// Turns one answer message into a value or an exception. `ok` may be empty for functions
// without a result; `err` is empty for functions that cannot fail.
template <class T>
using SuccessDecoder = std::function<T(Deserializer&)>;
using ErrorDecoder = QString (*)(Deserializer&);

[[noreturn]] void raiseAnswer(wire::AnswerAction action, Deserializer& d, const std::uint8_t* data,
                              std::size_t size, ErrorDecoder err);

template <class T>
T decodeAnswer(const std::uint8_t* data, std::size_t size, const SuccessDecoder<T>& ok,
               ErrorDecoder err) {
  Deserializer d(data, size);
  const auto action = d.read_action();
  if (action != wire::AnswerAction::Success) raiseAnswer(action, d, data, size, err);
  if constexpr (std::is_void_v<T>) {
    return;
  } else {
    return ok(d);
  }
}

// The one message of a reply port, awaited on the event loop.
struct ReplyState {
  std::optional<QByteArray> message;
  std::coroutine_handle<> waiter;
};

struct ReplyAwaitable {
  std::shared_ptr<ReplyState> state;
  bool await_ready() const noexcept { return state->message.has_value(); }
  void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
  QByteArray await_resume() const { return *state->message; }
};

template <class T>
QCoro::Task<T> awaitAnswer(std::shared_ptr<ReplyState> reply, SuccessDecoder<T> ok,
                           ErrorDecoder err) {
  // A named awaitable: temporaries with destructors inside a co_await expression are not safe
  // with this compiler.
  ReplyAwaitable awaitable{reply};
  const QByteArray message = co_await awaitable;
  const auto* data = reinterpret_cast<const std::uint8_t*>(message.constData());
  if constexpr (std::is_void_v<T>) {
    decodeAnswer<void>(data, static_cast<std::size_t>(message.size()), ok, err);
    co_return;
  } else {
    co_return decodeAnswer<T>(data, static_cast<std::size_t>(message.size()), ok, err);
  }
}

// An event stream from the native side. It is buffered from the moment it is returned, so
// items that arrive before anyone listens wait; it is consumed once, either through `listen`
// or through `next`. Dropping the last copy, cancelling, or the stream's end closes its port.
template <class T>
class NativeStream {
 public:
  using ItemHandler = std::function<void(const T&)>;
  using ErrorHandler = std::function<void(std::exception_ptr)>;
  using DoneHandler = std::function<void()>;

  // Items, then an error or the end, delivered on the event loop, buffered ones first.
  void listen(ItemHandler onItem, ErrorHandler onError = {}, DoneHandler onDone = {}) {
    state_->onItem = std::move(onItem);
    state_->onError = std::move(onError);
    state_->onDone = std::move(onDone);
    state_->listening = true;
    std::weak_ptr<State> weak = state_;
    QMetaObject::invokeMethod(
        state_->context.data(),
        [weak] {
          if (auto s = weak.lock()) s->drain();
        },
        Qt::QueuedConnection);
  }

  // The next item, or nothing once the stream has ended; rethrows the stream's error.
  QCoro::Task<std::optional<T>> next() {
    auto state = state_;
    while (state->events.empty()) {
      if (state->cancelled) co_return std::nullopt;
      Wait wait{state};
      co_await wait;
    }
    Event e = std::move(state->events.front());
    state->events.pop_front();
    if (auto* item = std::get_if<T>(&e)) co_return std::move(*item);
    if (auto* error = std::get_if<std::exception_ptr>(&e)) {
      state->events.push_front(Done{});
      std::rethrow_exception(*error);
    }
    state->events.push_front(Done{});
    co_return std::nullopt;
  }

  void cancel() { state_->cancel(); }
  // True once the end, an error, or a cancel has closed the port.
  bool isClosed() const { return !PortManager::instance().isOpen(state_->port); }
  std::int64_t port() const { return state_->port; }

 private:
  friend class NativeCallHandler;
  struct Done {};
  using Event = std::variant<T, std::exception_ptr, Done>;

  struct State {
    std::int64_t port = 0;
    QPointer<QObject> context;
    std::deque<Event> events;
    ItemHandler onItem;
    ErrorHandler onError;
    DoneHandler onDone;
    bool listening = false;
    bool finished = false;
    bool cancelled = false;
    std::coroutine_handle<> waiter;

    ~State() { PortManager::instance().close(port); }
    void push(Event e) {
      if (finished || cancelled) return;
      finished = !std::holds_alternative<T>(e);
      events.push_back(std::move(e));
      if (finished) PortManager::instance().close(port);
      if (listening) drain();
      if (waiter) std::exchange(waiter, nullptr).resume();
    }
    void drain() {
      while (listening && !cancelled && !events.empty()) {
        Event e = std::move(events.front());
        events.pop_front();
        if (auto* item = std::get_if<T>(&e)) {
          if (onItem) onItem(*item);
        } else if (auto* error = std::get_if<std::exception_ptr>(&e)) {
          if (onError) onError(*error);
          if (onDone) onDone();
        } else if (onDone) {
          onDone();
        }
      }
    }
    void cancel() {
      cancelled = true;
      events.clear();
      PortManager::instance().close(port);
      if (waiter) std::exchange(waiter, nullptr).resume();
    }
  };
  struct Wait {
    std::shared_ptr<State> state;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
    void await_resume() const noexcept {}
  };

  explicit NativeStream(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Builds and sends calls: the bridge runtime's task handler.
class NativeCallHandler {
 public:
  NativeCallHandler(NativeExports& exports, QObject* context);

  using Encode = std::function<void(Serializer&)>;

  // Encodes the arguments and calls the primary entry point before returning; the reply is
  // awaited with `awaitAnswer`.
  std::shared_ptr<ReplyState> startAsync(std::int32_t funcId, const Encode& encode);
  // A reply on a new port, before anything is sent for it.
  static std::shared_ptr<ReplyState> openReply(std::int64_t& port);

  // Encodes, calls the synchronous entry point and decodes the answer in place, releasing it
  // whether decoding succeeds or not.
  template <class T>
  T callSync(std::int32_t funcId, const Encode& encode, const SuccessDecoder<T>& ok,
             ErrorDecoder err) {
    const wire::SyncAnswer answer = dispatchSync(funcId, encode);
    struct Release {
      NativeExports& exports;
      wire::SyncAnswer answer;
      ~Release() { exports.freeSync()(answer); }
    } release{exports_, answer};
    try {
      return decodeAnswer<T>(answer.ptr, static_cast<std::size_t>(answer.len), ok, err);
    } catch (const BridgeException&) {
      throw;
    } catch (const std::exception& e) {
      throw NativePanicException(syncFailureText(e.what()));
    }
  }

  // Opens the stream's port, sends the call with the sink as its last argument and returns
  // the stream at once; the call's own answer is not awaited.
  template <class T>
  NativeStream<T> startStream(std::int32_t funcId, const Encode& encodeArgs,
                              SuccessDecoder<T> decodeItem) {
    NativeStream<T> stream = openStream<T>(std::move(decodeItem));
    const std::int64_t port = stream.port();
    startAsync(funcId, [&](Serializer& s) {
      encodeArgs(s);
      s.write_port(port);
    });
    return stream;
  }

  // A stream on a new port, before anything is sent for it.
  template <class T>
  NativeStream<T> openStream(SuccessDecoder<T> decodeItem) {
    auto state = std::make_shared<typename NativeStream<T>::State>();
    state->context = context_;
    std::weak_ptr<typename NativeStream<T>::State> weak = state;
    state->port = PortManager::instance().openStream([weak, decodeItem](const QByteArray& bytes) {
      auto s = weak.lock();
      if (!s) return;
      using Done = typename NativeStream<T>::Done;
      try {
        Deserializer d(bytes);
        const auto action = d.read_action();
        if (action == wire::AnswerAction::Success) {
          s->push(decodeItem(d));
        } else if (action == wire::AnswerAction::CloseStream) {
          s->push(Done{});
        } else {
          raiseAnswer(action, d, reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                      static_cast<std::size_t>(bytes.size()), &readErrorText);
        }
      } catch (...) {
        s->push(std::current_exception());
      }
    });
    return NativeStream<T>(std::move(state));
  }

 private:
  static QString readErrorText(Deserializer& d) { return d.read_qstring(); }
  static QString syncFailureText(const char* what);
  wire::SyncAnswer dispatchSync(std::int32_t funcId, const Encode& encode);

  NativeExports& exports_;
  QPointer<QObject> context_;
};

}  // namespace corvane::app::bridge
