/*
 * Carries calls from the app to a native library and brings the answers back. Arguments are
 * written into memory the library allocates and handed over once; an asynchronous call also opens
 * a port, whose number travels with it. Bytes posted to that port are matched to a receiver in a
 * table guarded by one mutex, and the receiver is queued on the thread of the attached context,
 * without which posts are refused. Failed answers become the app's exceptions, and when the
 * application quits, ports still open are answered locally.
 */
#include "app/bridge/bridge_call.h"

#include <execinfo.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <limits>
#include <vector>

#include "app/bridge/native_library.h"

namespace corvane::app::bridge {

namespace {

QString stackTrace() {
  void* frames[64];
  const int n = backtrace(frames, 64);
  char** symbols = backtrace_symbols(frames, n);
  QString out;
  // A null array, the result of a failed allocation, gives an empty trace.
  for (int i = 0; i < n && symbols; ++i) {
    out += QStringLiteral("\n  ") + QString::fromLocal8Bit(symbols[i]);
  }
  // The strings share one block with the array, so they are not freed one by one.
  free(symbols);  // NOLINT(cppcoreguidelines-no-malloc): backtrace_symbols allocates with malloc
  return out;
}

}  // namespace

// ---- exports --------------------------------------------------------------------------------

NativeExports::NativeExports(const NativeLibrary& library, QString description)
    : library_(library), description_(std::move(description)) {}

void* NativeExports::symbol(const char* name) const {
  void* address = library_.symbol(name);
  if (!address) {
    throw BridgeLookupError(QStringLiteral("Failed to look up the native export '%1' in %2%3")
                                .arg(QString::fromLatin1(name), description_, stackTrace()));
  }
  return address;
}

// ---- argument buffers -----------------------------------------------------------------------

ArgumentBuffer::ArgumentBuffer(NativeExports& exports)
    : exports_(exports), ptr_(exports.vecNew()(8)), capacity_(8) {}

// The returned pointer is good only until the next grow, as a resize may move the storage.
std::uint8_t* ArgumentBuffer::grow(std::size_t n) {
  if (handedOver_) throw BridgeStateError(QStringLiteral("The argument buffer was already sent"));
  const std::size_t needed = static_cast<std::size_t>(used_) + n;
  if (needed > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw BridgeStateError(QStringLiteral("The call's arguments are too large"));
  }
  // Reaching the capacity grows too: with 5 of 8 bytes used, 3 more need 8 and give 16, while 20
  // more need 25 and give exactly 25.
  if (needed >= static_cast<std::size_t>(capacity_)) {
    const auto grown = static_cast<std::int32_t>(std::min<std::size_t>(
        std::max<std::size_t>(2 * static_cast<std::size_t>(capacity_), needed),
        std::numeric_limits<std::int32_t>::max()));
    ptr_ = exports_.vecResize()(ptr_, capacity_, grown);
    capacity_ = grown;
  }
  std::uint8_t* at = ptr_ + used_;
  used_ = static_cast<std::int32_t>(needed);
  return at;
}

ArgumentBuffer::Handover ArgumentBuffer::handOver() {
  if (handedOver_) throw BridgeStateError(QStringLiteral("The argument buffer was already sent"));
  // From here on grow throws, so nothing is written into memory the callee may have freed.
  handedOver_ = true;
  return {ptr_, capacity_, used_};
}

// ---- decoding failures ----------------------------------------------------------------------

void AppFail::fail(wire::Failure failure, std::string_view detail) {
  const QString text = QString::fromUtf8(detail.data(), static_cast<qsizetype>(detail.size()));
  switch (failure) {
    case wire::Failure::bad_utf8:
      throw BridgeFormatError(text);
    case wire::Failure::bad_tag:
      throw BridgeUnimplementedError(QString());
    case wire::Failure::bad_port:
      throw BridgeFormatError(text);
    case wire::Failure::end_of_data:
    case wire::Failure::bad_count:
    case wire::Failure::bad_enum:
    case wire::Failure::trailing_bytes:
      break;
  }
  // Also catches a value outside the enum, so the function keeps its noreturn promise.
  throw BridgeRangeError(text);
}

// ---- ports ----------------------------------------------------------------------------------

PortManager& PortManager::instance() {
  static PortManager manager;
  return manager;
}

void PortManager::attach(QObject* context) {
  {
    std::lock_guard lock(mutex_);
    context_ = context;
  }
  if (auto* application = QCoreApplication::instance(); application && context) {
    // With context as the receiver, endAll runs on its thread, and the connection goes away if
    // context is destroyed.
    QObject::connect(application, &QCoreApplication::aboutToQuit, context,
                     [] { instance().endAll(); });
  }
}

std::int64_t PortManager::openReply(Receiver receiver) { return open(std::move(receiver), true); }
std::int64_t PortManager::openStream(Receiver receiver) { return open(std::move(receiver), false); }

std::int64_t PortManager::open(Receiver receiver, bool oneShot) {
  std::lock_guard lock(mutex_);
  // Numbers are not reused, so a late post to a closed port is refused instead of reaching a newer
  // one.
  const std::int64_t port = next_++;
  ports_.emplace(port, Entry{std::move(receiver), oneShot});
  return port;
}

void PortManager::close(std::int64_t port) {
  // Destroyed after the lock is released: what a receiver's captures own may itself call close on
  // destruction, and this mutex is not recursive.
  Receiver dropped;
  {
    std::lock_guard lock(mutex_);
    auto it = ports_.find(port);
    // Closing twice is normal: a stream that has ended closes its port again when its state is
    // destroyed.
    if (it == ports_.end()) return;
    dropped = std::move(it->second.receiver);
    ports_.erase(it);
  }
}

bool PortManager::isOpen(std::int64_t port) const {
  std::lock_guard lock(mutex_);
  return ports_.contains(port);
}

bool PortManager::post(std::int64_t port, const wire::PostedMessage* message) {
  if (!message || message->length < 0) return false;
  // The bytes are copied, so the poster's message need not outlive this call.
  QByteArray bytes(reinterpret_cast<const char*>(message->bytes),
                   static_cast<qsizetype>(message->length));
  return instance().deliver(port, std::move(bytes));
}

bool PortManager::deliver(std::int64_t port, QByteArray bytes) {
  // The receiver is only queued under this lock, never called, so it can open or close ports when
  // it runs.
  std::lock_guard lock(mutex_);
  auto it = ports_.find(port);
  if (it == ports_.end() || !context_) return false;
  // A stream ends with its first message that is not an item; later posts are refused.
  const bool last = it->second.oneShot || bytes.isEmpty() ||
                    static_cast<std::uint8_t>(bytes[0]) !=
                        static_cast<std::uint8_t>(wire::AnswerAction::Success);
  // A stream that goes on keeps its receiver and queues a copy; a port that ends gives its own
  // away.
  Receiver receiver = last ? std::move(it->second.receiver) : it->second.receiver;
  if (last) ports_.erase(it);
  // Posted before the lock is let go: a port is always either open or its answer posted, which
  // is what lets `endAll` miss none.
  QMetaObject::invokeMethod(
      context_.data(),
      [receiver = std::move(receiver), bytes = std::move(bytes)] { receiver(bytes); },
      Qt::QueuedConnection);
  return true;
}

const QString& PortManager::closingText() {
  static const QString text =
      QStringLiteral("The app closed before the native library answered");
  return text;
}

void PortManager::runPosted() {
  QPointer<QObject> context;
  {
    std::lock_guard lock(mutex_);
    // Copied so the lock is free while events run, because the receivers they call may lock it
    // again.
    context = context_;
  }
  if (context) QCoreApplication::sendPostedEvents(context.data(), QEvent::MetaCall);
}

void PortManager::endAll() {
  // Encoded as a native fatal answer would be, so a waiting call decodes it as usual and throws
  // NativePanicException with the closing text.
  wire::ByteVector fatal;
  wire::Writer<wire::ByteVector> w(fatal);
  w.write_action(wire::AnswerAction::Fatal);
  const QByteArray text = closingText().toUtf8();
  w.write_text(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
  // A call has no answer to give but the failure; a stream simply ends, as it would have.
  const QByteArray replyEnd(reinterpret_cast<const char*>(fatal.bytes.data()),
                            static_cast<qsizetype>(fatal.bytes.size()));
  const QByteArray streamEnd(1, static_cast<char>(wire::AnswerAction::CloseStream));
  // Woken work may open ports and post again; it is answered in the next round. The bound
  // only guards against work that keeps retrying at once.
  constexpr int kRounds = 64;
  // A call that retries once takes three rounds: the first ends its port, the second ends the port
  // of the retry, and the third finds none and returns.
  for (int round = 0; round < kRounds; ++round) {
    runPosted();
    std::vector<Entry> open;
    {
      std::lock_guard lock(mutex_);
      for (auto& [port, entry] : ports_) open.push_back(std::move(entry));
      // Emptied under the same lock as the move, so a native post arriving later is refused and no
      // receiver gets a second ending.
      ports_.clear();
    }
    // Called without the lock, since a receiver resumes waiting coroutines right here and they may
    // open new ports.
    for (const auto& entry : open) entry.receiver(entry.oneShot ? replyEnd : streamEnd);
    if (open.empty()) {
      // An answer posted since the last run of the queue is handed over too.
      runPosted();
      std::lock_guard lock(mutex_);
      if (ports_.empty()) return;
    }
  }
}

// ---- answers --------------------------------------------------------------------------------

void raiseAnswer(wire::AnswerAction action, Deserializer& d, const std::uint8_t* data,
                 std::size_t size, ErrorDecoder err) {
  switch (action) {
    // The callers handle success themselves; this case just leads to the final throw.
    case wire::AnswerAction::Success:
      break;
    case wire::AnswerAction::Error:
      if (err) throw NativeError(err(d));
      // The whole message is quoted from data, because d has already moved past the action; bytes
      // 1 and 255 read as 01 ff.
      throw BridgeGenericException(
          QStringLiteral("An error message arrived without a way to decode it: ") +
          QString::fromLatin1(
              QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))
                  .toHex(' ')));
    case wire::AnswerAction::CloseStream:
      throw EndOfStream{};
    case wire::AnswerAction::Fatal:
      throw NativePanicException(d.read_qstring());
  }
  throw BridgeGenericException(QStringLiteral("Unsupported answer action %1")
                                   .arg(static_cast<int>(static_cast<std::uint8_t>(action))));
}

// ---- calls ----------------------------------------------------------------------------------

NativeCallHandler::NativeCallHandler(NativeExports& exports, QObject* context)
    : exports_(exports), context_(context) {}

std::shared_ptr<ReplyState> NativeCallHandler::startAsync(std::int32_t funcId,
                                                          const Encode& encode) {
  Serializer s(exports_);
  // Encoding comes before the port is opened, so an encoder that throws leaves no port behind.
  encode(s);
  std::int64_t port = 0;
  // The port must be open before the dispatch, as the answer may be posted from another thread
  // before that call returns.
  auto reply = openReply(port);
  const auto args = s.argumentBuffer().handOver();
  exports_.dispatchPrimary()(funcId, port, args.ptr, args.capacity, args.used);
  return reply;
}

std::shared_ptr<ReplyState> NativeCallHandler::openReply(std::int64_t& port) {
  auto reply = std::make_shared<ReplyState>();
  port = PortManager::instance().openReply([reply](const QByteArray& bytes) {
    // Stored before resuming, because await_resume reads it; if nobody waits yet, await_ready
    // finds it later.
    reply->message = bytes;
    // The handle is cleared first, since the resumed coroutine may finish and free its frame.
    if (reply->waiter) std::exchange(reply->waiter, nullptr).resume();
  });
  return reply;
}

wire::SyncAnswer NativeCallHandler::dispatchSync(std::int32_t funcId, const Encode& encode) {
  Serializer s(exports_);
  encode(s);
  const auto args = s.argumentBuffer().handOver();
  // The answer still belongs to the native side; callSync releases it through freeSync after
  // decoding.
  return exports_.dispatchSync()(funcId, args.ptr, args.capacity, args.used);
}

QString NativeCallHandler::syncFailureText(const char* what) {
  // The trace shows where the exception was caught, not where it was thrown.
  return QStringLiteral("Synchronous bridge call failed: ") + QString::fromLocal8Bit(what) +
         stackTrace();
}

}  // namespace corvane::app::bridge
