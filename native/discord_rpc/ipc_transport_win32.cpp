/*
 * Opens the client's named pipe and moves raw bytes over it, giving the shared framing the same
 * behaviour as a socket. open_presence_pipe tries ten names, wraps each opened pipe in a
 * connection and keeps the first one whose server process runs as the same user. The transport
 * functions turn the stored integer back into a HANDLE and translate Windows errors into text.
 * bytes_waiting has to come before read_waiting, since ReadFile on this handle waits when the pipe
 * is empty.
 */
#ifdef _WIN32
// The channel on Windows: the client's named pipe, opened in byte mode. Reads never wait:
// PeekNamedPipe tells what has arrived and only that much is read.
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <algorithm>
#include <cstdlib>

#include "native/discord_rpc/ipc_transport.h"

namespace corvane::native::discord_rpc {
namespace {

HANDLE handle_of(ChannelHandle channel) { return reinterpret_cast<HANDLE>(channel); }

std::string os_error(DWORD error) {
  // The system allocates this buffer, which is why the address of the pointer is passed and
  // LocalFree releases it below. If the lookup fails it stays null, which LocalFree accepts.
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (length > 0) {
    // The first conversion only measures. Since length leaves out the terminating NUL, the UTF-8
    // size does too and the string gets no stray zero at its end.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    message.resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), message.data(), size, nullptr,
                        nullptr);
    // System messages end in a line break, which would split the text from the error number added
    // below.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
      message.pop_back();
    }
  }
  LocalFree(text);
  if (message.empty()) message = "system error";
  return message + " (os error " + std::to_string(error) + ")";
}

// The user a process runs as, as a SID in text form; empty when it cannot be told.
std::wstring user_of_process(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  // This call has no buffer and is expected to fail; it is made for the size it stores, because a
  // SID varies in length.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  std::wstring sid;
  if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    wchar_t* text = nullptr;
    // The SID pointer leads into buffer, so the text must be made while buffer is alive.
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
      sid = text;
      LocalFree(text);
    }
  }
  CloseHandle(token);
  return sid;
}

// Any process may create a pipe of that name first: only a client run by this user is told
// what the user listens to.
bool served_by_this_user(HANDLE pipe) {
  // Goes from the pipe to its server's process id, to that process, to the user of its token. A
  // step that fails counts as another user.
  ULONG server = 0;
  if (!GetNamedPipeServerProcessId(pipe, &server)) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, server);
  if (!process) return false;
  const std::wstring theirs = user_of_process(process);
  CloseHandle(process);
  const std::wstring ours = user_of_process(GetCurrentProcess());
  // Two failed lookups would both give empty strings and compare equal, so an empty own SID is
  // refused first.
  return !ours.empty() && theirs == ours;
}

}  // namespace

namespace transport {

std::expected<std::size_t, std::string> bytes_waiting(ChannelHandle channel) {
  DWORD available = 0;
  // With no buffer given, the peek copies nothing and only fills in the count.
  if (!PeekNamedPipe(handle_of(channel), nullptr, 0, nullptr, &available, nullptr)) {
    const DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) {
      return std::unexpected(std::string("the pipe has been ended"));
    }
    return std::unexpected(os_error(error));
  }
  return static_cast<std::size_t>(available);
}

std::expected<std::size_t, std::string> read_waiting(ChannelHandle channel, std::uint8_t* data,
                                                     std::size_t size) {
  DWORD got = 0;
  // ReadFile takes a 32-bit length, so a larger size is cut to MAXDWORD and the caller gets a
  // shorter read.
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
  if (!ReadFile(handle_of(channel), data, wanted, &got, nullptr)) {
    const DWORD error = GetLastError();
    // A pipe closed by the other end is reported as 0 bytes, matching what a socket read gives at
    // its end.
    if (error == ERROR_BROKEN_PIPE) return 0;
    return std::unexpected(os_error(error));
  }
  return static_cast<std::size_t>(got);
}

std::expected<void, std::string> write_all(ChannelHandle channel, const std::uint8_t* data,
                                           std::size_t size) {
  std::size_t sent = 0;
  while (sent < size) {
    DWORD written = 0;
    // Each round offers at most MAXDWORD bytes and advances by what was really written.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - sent, MAXDWORD));
    if (!WriteFile(handle_of(channel), data + sent, chunk, &written, nullptr)) {
      return std::unexpected(os_error(GetLastError()));
    }
    sent += written;
  }
  return {};
}

void close_channel(ChannelHandle channel) { CloseHandle(handle_of(channel)); }

}  // namespace transport

std::vector<std::string> default_presence_socket_folders() { return {}; }

std::optional<PresenceConnection> open_presence_pipe(const std::vector<std::string>&) {
  for (int n = 0; n < 10; ++n) {
    const std::wstring name = L"\\\\?\\pipe\\discord-ipc-" + std::to_wstring(n);
    // SECURITY_IDENTIFICATION keeps the pipe's server from acting as this user.
    HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                              nullptr);
    if (pipe == INVALID_HANDLE_VALUE) continue;
    // Ownership is taken before the user check, so a pipe that fails it is released at the end of
    // this round, before the next name is tried.
    PresenceConnection connection(reinterpret_cast<ChannelHandle>(pipe));
    if (served_by_this_user(pipe)) return connection;
  }
  return std::nullopt;
}

}  // namespace corvane::native::discord_rpc
#endif
