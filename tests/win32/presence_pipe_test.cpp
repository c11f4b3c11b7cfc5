// The presence channel's Windows side, run on Windows (or wine) against a pipe server this test
// makes: built by tools/ci.d/win32-runner.sh with mingw-w64.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "native/discord_rpc/ipc.h"

using namespace corvane::native::discord_rpc;

namespace {
int failures = 0;

void check(bool ok, const char* what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
  if (!ok) ++failures;
}

std::string frameBytes(std::uint32_t opcode, const std::string& body, std::uint32_t length) {
  std::string out;
  for (std::uint32_t v : {opcode, length}) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  }
  return out + body;
}

std::string frameBytes(std::uint32_t opcode, const std::string& body) {
  return frameBytes(opcode, body, static_cast<std::uint32_t>(body.size()));
}

// The client's side of the pipe, played by the test.
class PipeServer {
 public:
  explicit PipeServer(int number) {
    const std::wstring name = L"\\\\.\\pipe\\discord-ipc-" + std::to_wstring(number);
    pipe_ = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                             1 << 16, 1 << 16, 0, nullptr);
  }
  ~PipeServer() { close(); }
  bool made() const { return pipe_ != INVALID_HANDLE_VALUE; }
  bool accept() {
    return ConnectNamedPipe(pipe_, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
  }
  void send(const std::string& bytes) {
    DWORD written = 0;
    WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
  std::string receive(std::size_t size) {
    std::string bytes(size, '\0');
    std::size_t got = 0;
    while (got < size) {
      DWORD n = 0;
      if (!ReadFile(pipe_, bytes.data() + got, static_cast<DWORD>(size - got), &n, nullptr) ||
          n == 0) {
        break;
      }
      got += n;
    }
    bytes.resize(got);
    return bytes;
  }
  void close() {
    if (pipe_ == INVALID_HANDLE_VALUE) return;
    DisconnectNamedPipe(pipe_);
    CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
};

std::vector<std::uint32_t> opcodes(const std::vector<PresenceFrame>& frames) {
  std::vector<std::uint32_t> out;
  for (const PresenceFrame& frame : frames) out.push_back(frame.opcode);
  return out;
}
}  // namespace

int wmain() {
  check(!open_presence_pipe(default_presence_socket_folders()),
        "no client running: no pipe opens");

  PipeServer server(2);
  check(server.made(), "the test's client listens on pipe 2");
  std::optional<PresenceConnection> connection =
      open_presence_pipe(default_presence_socket_folders());
  check(connection.has_value() && server.accept(), "pipes 0 and 1 are missing: pipe 2 is used");
  if (!connection) return 1;

  const auto nothing = read_presence_frames(*connection);
  check(nothing && nothing->empty(), "a read with nothing waiting answers at once, empty");

  const std::string ready = frameBytes(1, R"({"evt":"READY","data":{"user":{"id":"7"}}})");
  server.send(ready.substr(0, 11));
  const auto part = read_presence_frames(*connection);
  server.send(ready.substr(11));
  const auto whole = read_presence_frames(*connection);
  check(part && part->empty() && whole && whole->size() == 1 && (*whole)[0].opcode == 1 &&
            (*whole)[0].body["evt"] == "READY",
        "a frame split across two writes comes back once its last byte is there");

  server.send(frameBytes(3, R"({"n":1})") + frameBytes(1, "not json") + frameBytes(2, "{}"));
  const auto two = read_presence_frames(*connection);
  check(two && opcodes(*two) == std::vector<std::uint32_t>{3, 2} && (*two)[0].body["n"] == 1,
        "frames written at once come back in order, a body that is not JSON is left out");

  const auto written = write_presence_frame(*connection, 0, Json{{"v", 1}, {"client_id", "42"}});
  const std::string expected = frameBytes(0, R"({"v":1,"client_id":"42"})");
  check(written.has_value() && server.receive(expected.size()) == expected,
        "a frame is written whole: opcode, length, compact JSON");

  server.send(frameBytes(1, "", kMaxFrameBody + 1));
  const auto oversized = read_presence_frames(*connection);
  check(!oversized && oversized.error() == "oversized frame", "an oversized frame is refused");

  server.close();
  const auto ended = read_presence_frames(*connection);
  check(!ended.has_value(), "a client that went away is an error, not an empty read");

  std::printf("%s\n", failures == 0 ? "all checks passed" : "some checks failed");
  return failures == 0 ? 0 : 1;
}
