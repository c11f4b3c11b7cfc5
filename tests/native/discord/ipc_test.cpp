/*
 * Exercises the framed presence channel over local sockets. Most tests hold both ends of a socket
 * pair: they write raw bytes on the peer's end, then call read_presence_frames, which returns the
 * completed frames or an error and keeps an unfinished frame in the connection for the next call.
 * Both ends run on one thread, so bytes are sent before they are read. The last tests look for
 * listening sockets by number in temporary folders.
 */
#include "native/discord_rpc/ipc.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <fstream>

#include "tests/native/discord/presence_peer.h"
#include "tests/support/temp_dir.h"

namespace corvane::native::discord_rpc {
namespace {

using testing::FakePeer;

// Builds a frame by hand, independent of the library's writer: opcode and body length as four
// bytes each, lowest first, then the body. A 15-byte body gives 23 bytes.
std::string frame_bytes(std::uint32_t opcode, const std::string& body) {
  std::string out;
  for (std::uint32_t v : {opcode, static_cast<std::uint32_t>(body.size())}) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
  }
  return out + body;
}

// The library's end and the peer's end of one connected pair.
struct Pair {
  // Uses EXPECT because ASSERT returns from its function, which a constructor does not allow.
  Pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ours.emplace(fds[0]);
    theirs = fds[1];
  }
  // Closes the peer's end only; the other descriptor was handed to the connection. A test that
  // closes theirs early must set it to -1, or the number would be closed twice and might by then
  // belong to another file.
  ~Pair() {
    if (theirs >= 0) ::close(theirs);
  }
  void send(const std::string& bytes) const {
    ASSERT_EQ(::write(theirs, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::optional<PresenceConnection> ours;
  int theirs = -1;
};

TEST(PresenceIpc, AFrameSplitAcrossReadsArrivesWhole) {
  Pair pair;
  const std::string whole = frame_bytes(1, R"({"evt":"READY"})");
  // Five bytes stop inside the length field. The next six complete the header and bring three body
  // bytes, and the last twelve finish the frame.
  pair.send(whole.substr(0, 5));
  auto first = read_presence_frames(*pair.ours);
  ASSERT_TRUE(first.has_value());
  // An unfinished frame is an empty list, not an error, so the caller can tell waiting from
  // failing.
  EXPECT_TRUE(first->empty());
  pair.send(whole.substr(5, 6));
  EXPECT_TRUE(read_presence_frames(*pair.ours)->empty());
  pair.send(whole.substr(11));
  auto frames = read_presence_frames(*pair.ours);
  ASSERT_TRUE(frames.has_value());
  ASSERT_EQ(frames->size(), 1u);
  EXPECT_EQ((*frames)[0].opcode, 1u);
  EXPECT_EQ((*frames)[0].body["evt"], "READY");
}

TEST(PresenceIpc, FramesOfOneReadComeInOrderAndBadBodiesAreDropped) {
  Pair pair;
  const std::string last = frame_bytes(1, R"({"n":4})");
  // 129 nested arrays are one level too deep although the JSON is valid; the 128 levels below
  // still pass.
  std::string deep(129, '[');
  deep += std::string(129, ']');
  std::string deep_enough(128, '[');
  deep_enough += std::string(128, ']');
  // Six whole frames and nine bytes of a seventh. A bad body costs only its own frame, because the
  // length in its header still shows where the next one starts.
  pair.send(frame_bytes(3, R"({"n":1})") + frame_bytes(1, "not json") +
            frame_bytes(1, R"({"n":2} trailing)") + frame_bytes(1, deep) +
            frame_bytes(1, deep_enough) + frame_bytes(2, R"({"n":3})") + last.substr(0, 9));
  auto frames = read_presence_frames(*pair.ours);
  ASSERT_TRUE(frames.has_value());
  ASSERT_EQ(frames->size(), 3u);
  EXPECT_EQ((*frames)[0].opcode, 3u);
  EXPECT_EQ((*frames)[0].body["n"], 1);
  EXPECT_TRUE((*frames)[1].body.is_array());
  EXPECT_EQ((*frames)[2].opcode, 2u);
  // The cut-off last frame waits for its remaining bytes.
  pair.send(last.substr(9));
  frames = read_presence_frames(*pair.ours);
  ASSERT_TRUE(frames.has_value());
  ASSERT_EQ(frames->size(), 1u);
  EXPECT_EQ((*frames)[0].body["n"], 4);
}

TEST(PresenceIpc, OversizedFramesAndClosedChannelsFail) {
  {
    Pair pair;
    // Eight header bytes with no body. Bytes 4 to 6 are the low bytes of the length, and the frame
    // is refused on that number alone, before any body arrives. The good frame in front of it is
    // not delivered either.
    std::string header = frame_bytes(1, "");
    header[4] = 0x01;
    header[5] = 0x00;
    header[6] = 0x10;  // 0x100001 bytes
    pair.send(frame_bytes(1, "{}") + header);
    const auto frames = read_presence_frames(*pair.ours);
    ASSERT_FALSE(frames.has_value());
    EXPECT_EQ(frames.error(), "oversized frame");
  }
  {
    Pair pair;
    pair.send(frame_bytes(2, R"({"message":"bye"})"));
    ::close(pair.theirs);
    pair.theirs = -1;
    const auto last = read_presence_frames(*pair.ours);
    ASSERT_TRUE(last.has_value()) << "what came before the end is still read";
    ASSERT_EQ(last->size(), 1u);
    // The end of the channel is reported by the read after the one that delivered the last frame.
    EXPECT_FALSE(read_presence_frames(*pair.ours).has_value());
  }
}

TEST(PresenceIpc, AClientThatKeepsMoreWaitingThanTheBoundIsDropped) {
  // 19 bytes, so the loop below fits ten of them, 190 bytes, and the bound becomes 193.
  const std::string frame = frame_bytes(1, R"({"evt":"x"})");
  std::string bytes;
  while (bytes.size() + frame.size() <= 200) bytes += frame;
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  // The three spare bytes are fewer than the five of the fragment sent later: 190 bytes pass, 5 +
  // 190 = 195 do not.
  PresenceConnection bounded(fds[0], bytes.size() + 3);
  const auto send = [&](const std::string& data) {
    ASSERT_EQ(::write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
  };

  // Up to the bound, everything that waits is read.
  send(bytes);
  auto frames = read_presence_frames(bounded);
  ASSERT_TRUE(frames.has_value()) << frames.error();
  EXPECT_EQ(frames->size(), bytes.size() / frame.size());
  // An unfinished frame counts against the bound with what follows it.
  send(frame.substr(0, 5));
  ASSERT_TRUE(read_presence_frames(bounded).has_value());
  send(bytes);
  frames = read_presence_frames(bounded);
  ASSERT_FALSE(frames.has_value());
  EXPECT_EQ(frames.error(),
            "more than " + std::to_string(bytes.size() + 3) + " bytes waiting from the client");
  // Even on failure the buffer has not grown past the bound.
  EXPECT_LE(bounded.buffer().size(), bytes.size() + 3);
  ::close(fds[1]);
  EXPECT_EQ(PresenceConnection(-1).max_buffered(), kMaxBufferedBytes);
}

TEST(PresenceIpc, WritesOpcodeLengthAndCompactBody) {
  Pair pair;
  ASSERT_TRUE(write_presence_frame(*pair.ours, 4, Json{{"a", 1}, {"b", "x"}}).has_value());
  char buffer[64];
  const ssize_t n = ::read(pair.theirs, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), frame_bytes(4, R"({"a":1,"b":"x"})"));
  ::close(pair.theirs);
  pair.theirs = -1;
  // A peer that has gone makes writing fail, never the process.
  bool failed = false;
  // The error may take up to four writes to show. A SIGPIPE from one of them would end the test
  // program.
  for (int i = 0; i < 4 && !failed; ++i) failed = !write_presence_frame(*pair.ours, 1, Json{});
  EXPECT_TRUE(failed);
}

TEST(PresenceIpc, TheFirstNumberThatAcceptsIsUsed) {
  corvane::testing::TempDir dir;
  // With no socket in the folder the search ends in an error.
  EXPECT_FALSE(open_presence_pipe({dir.path().string()}).has_value());
  // Number 0 exists but accepts nothing; 1 is missing; 2 listens in the second folder.
  std::ofstream(dir / "discord-ipc-0") << "not a socket";
  std::filesystem::create_directories(dir / "sandbox");
  FakePeer peer(dir / "sandbox", 2);
  FakePeer later(dir.path(), 3);
  // The number counts before the folder: 2 in the second folder wins over 3 in the first, although
  // the first folder is listed earlier.
  auto connection = open_presence_pipe({dir.path().string(), (dir / "sandbox").string()});
  ASSERT_TRUE(connection.has_value());
  EXPECT_TRUE(peer.accept(std::chrono::seconds(5)).has_value());
  // The search stopped at number 2, so nobody has connected to this peer.
  EXPECT_FALSE(later.accept(std::chrono::milliseconds(0)).has_value());
}

TEST(PresenceIpc, ASocketOfAnotherUserIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "a peer of another user needs root to start";
  corvane::testing::TempDir dir;
  // The child gives up root before it binds, so the folder must let other users create files.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  const std::string path = (dir / "discord-ipc-0").string();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The group changes before the user, since without root the child could no longer change it.
  if (child == 0) {
    // Only plain system calls in the child.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The extra byte copies the terminating zero.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0) {
      ::_exit(1);
    }
    (void)!::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  ::close(ready[1]);
  // The child writes its byte only once it listens. If it dies first, the read returns 0, because
  // the parent has already closed its own copy of the writing end; otherwise it would wait
  // forever.
  const bool listening = ::read(ready[0], &c, 1) == 1;
  ::close(ready[0]);
  if (listening) {
    // The peer listens and root is able to connect to it, so the refusal comes from the library.
    EXPECT_FALSE(open_presence_pipe({dir.path().string()}).has_value());
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // Asserted last, because a failing ASSERT returns at once and would leave the child running.
  ASSERT_TRUE(listening) << "the other user's peer did not start";
}

}  // namespace
}  // namespace corvane::native::discord_rpc
