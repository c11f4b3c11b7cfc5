/*
 * Writes unpacked files and folders below a chosen output folder through the Windows API.
 * open_output turns the given path into an absolute one, and that text is carried in each Opened
 * and extended by one name per step, so it has to stay in the exact form the system reports back.
 * name_problem checks each name before it joins a path, and open_real_folder compares the opened
 * folder with the path that was asked for. Errors come back as text, except when setting times,
 * where failures are ignored.
 */
#ifdef _WIN32
// Windows has no opening relative to a folder handle: every folder and file is opened by its
// whole path ("\\?\" form, so the system neither shortens nor reinterprets it), and each folder
// is checked to be a real folder, not a link or junction, before anything goes below it. Names
// that mean something else to Windows (a second separator, a stream, a device, trailing dots)
// are refused, since they would lead elsewhere than the package says.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "native/api/plugin/unpack_files.h"

namespace corvane::native::plugin::unpack_files {
namespace {

// Handles are kept as integers, with -1 for none, which is also the value of INVALID_HANDLE_VALUE.
HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::string system_text(DWORD error) {
  char* text = nullptr;
  // With the allocate flag the system stores the address of its own buffer in text, hence the cast
  // of a pointer to a pointer; LocalFree releases it and accepts null when the call failed.
  // Inserts are ignored because no arguments are supplied for them.
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 ? std::string(text, length) : "system error";
  LocalFree(text);
  // System messages end in a line break, which would split the text from the error number added
  // below.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
    message.pop_back();
  }
  return message + " (os error " + std::to_string(error) + ")";
}

// Converts in two passes, one to measure and one to fill. Invalid UTF-8 gives a size of 0 and so
// an empty result, the same as empty input, which is how open_output recognises a bad name.
std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                       static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(std::max(size, 0)), L'\0');
  if (size > 0) {
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                        static_cast<int>(utf8.size()), out.data(), size);
  }
  return out;
}

std::wstring child_path(const Opened& folder, const std::string& name) {
  return wide(folder.path()) + L"\\" + wide(name);
}

// Why `name` cannot be one part of a path here; empty when it can.
std::string name_problem(const std::string& name) {
  static constexpr std::string_view kForbidden = "\\:*?\"<>|";
  // Bytes are taken as unsigned so that the parts of a multi-byte UTF-8 character, 128 and above,
  // do not turn negative and count as control characters.
  for (const unsigned char c : name) {
    if (c < 32 || kForbidden.find(static_cast<char>(c)) != std::string_view::npos) {
      return "'" + name + "' cannot be a name on Windows";
    }
  }
  // The name must not be empty, since back() needs a last character. This test also refuses "."
  // and "..".
  if (name.back() == '.' || name.back() == ' ') return "'" + name + "' cannot be a name on Windows";
  // A device name counts even with an extension, so only the text before the first dot is
  // compared: "nul.tar.gz" gives "NUL" and is refused. Without a dot the whole name is the stem.
  std::string stem = name.substr(0, name.find('.'));
  std::transform(stem.begin(), stem.end(), stem.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  static const std::array<std::string, 4> kDevices = {"CON", "PRN", "AUX", "NUL"};
  // COM1 to COM9 and LPT1 to LPT9 match; "COM10" has five characters and passes.
  const bool numbered = stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
                        stem[3] >= '1' && stem[3] <= '9';
  if (numbered || std::find(kDevices.begin(), kDevices.end(), stem) != kDevices.end()) {
    return "'" + name + "' is a device name on Windows";
  }
  return {};
}

// Opens an existing folder without following a link; a link, a junction or a file is refused.
std::expected<HANDLE, DWORD> open_real_folder(const std::wstring& path, DWORD access) {
  // Backup semantics are required to open a folder at all, and the reparse flag opens a link
  // itself instead of its target. Delete sharing is left out, so a folder opened with GENERIC_READ
  // cannot be renamed or deleted by others while the handle is held.
  HANDLE handle = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  // A link that was followed after all (a path the system resolved on the way) ends elsewhere
  // than the path asked.
  wchar_t final[32768];
  // The DOS form starts with "\\?\" and a drive letter, which is why paths must carry that prefix
  // before they get here. A length of 32768 or more means the buffer was too small and holds no
  // usable path.
  const DWORD length = GetFinalPathNameByHandleW(handle, final, 32768, VOLUME_NAME_DOS);
  // The comparison ignores case, so "\\?\c:\OUT" matches "\\?\C:\out". If a parent is a junction
  // to D:\x, the final path begins with that target instead and the folder is refused.
  if (!GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || length == 0 || length >= 32768 ||
      CompareStringOrdinal(final, static_cast<int>(length), path.c_str(),
                           static_cast<int>(path.size()), TRUE) != CSTR_EQUAL) {
    CloseHandle(handle);
    // Each of these refusals gets the same code, which open_folders turns into its message about a
    // link or a file.
    return std::unexpected(static_cast<DWORD>(ERROR_DIRECTORY));
  }
  return handle;
}

// Second 1 with 250 nanoseconds gives 11644473601 * 10000000 + 2 = 116444736010000002; the
// remaining 50 nanoseconds are dropped. The low 32 bits go first in FILETIME.
FILETIME to_filetime(FileTime time) {
  // 100-nanosecond steps since 1601.
  const ULONGLONG ticks = static_cast<ULONGLONG>(time.seconds + 11644473600LL) * 10000000ULL +
                          static_cast<ULONGLONG>(time.nanoseconds / 100);
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace

Opened::Opened(Opened&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

// The handle held so far is closed before the new one is taken over; the self check keeps an
// object from closing the handle it is about to keep.
Opened& Opened::operator=(Opened&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) CloseHandle(handle_of(handle_));
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

Opened::~Opened() {
  if (handle_ != -1) CloseHandle(handle_of(handle_));
}

std::expected<void, std::string> Opened::close() {
  // The member is cleared before the call, so the destructor does not close the handle a second
  // time, even after a failure.
  if (!CloseHandle(handle_of(std::exchange(handle_, -1)))) {
    return std::unexpected(system_text(GetLastError()));
  }
  return {};
}

std::expected<Opened, std::string> open_output(const std::string& path) {
  const std::wstring given = wide(path);
  if (given.empty()) return std::unexpected(std::string("the folder's name is not valid UTF-8"));
  wchar_t full[32768];
  // The path is made absolute first because the "\\?\" prefix turns off the handling of relative
  // paths, "." and "..", and forward slashes.
  const DWORD length = GetFullPathNameW(given.c_str(), 32768, full, nullptr);
  if (length == 0 || length >= 32768) return std::unexpected(system_text(GetLastError()));
  // Trailing separators are cut because the final path of a folder has none and the comparison
  // would fail. The limit of 3 keeps a drive root such as "C:\" whole. "C:\out\" becomes "C:\out"
  // and then "\\?\C:\out".
  std::wstring absolute(full, length);
  while (absolute.size() > 3 && absolute.back() == L'\\') absolute.pop_back();
  if (!absolute.starts_with(L"\\\\")) absolute = L"\\\\?\\" + absolute;
  const auto folder = open_real_folder(absolute, GENERIC_READ);
  if (!folder) return std::unexpected(system_text(folder.error()));
  const int size = WideCharToMultiByte(CP_UTF8, 0, absolute.data(),
                                       static_cast<int>(absolute.size()), nullptr, 0, nullptr,
                                       nullptr);
  // The size was measured from an explicit length, so it counts no terminating zero and the string
  // fits exactly.
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, absolute.data(), static_cast<int>(absolute.size()), utf8.data(),
                      size, nullptr, nullptr);
  return Opened(reinterpret_cast<std::intptr_t>(*folder), utf8);
}

// Walks the first count entries of parts, creating folders that are missing; parts must hold at
// least that many. Folders created before a failure stay on disk.
std::expected<Opened, std::string> open_folders(const Opened& root,
                                                const std::vector<std::string>& parts,
                                                std::size_t count) {
  HANDLE copy = nullptr;
  // The duplicate belongs to current, which closes it on the first step down, while root keeps its
  // own handle. With a count of 0 the duplicate is the result.
  if (!DuplicateHandle(GetCurrentProcess(), handle_of(root.get()), GetCurrentProcess(), &copy, 0,
                       FALSE, DUPLICATE_SAME_ACCESS)) {
    return std::unexpected(system_text(GetLastError()));
  }
  Opened current(reinterpret_cast<std::intptr_t>(copy), root.path());
  for (std::size_t i = 0; i < count; ++i) {
    if (const std::string problem = name_problem(parts[i]); !problem.empty()) {
      return std::unexpected(problem);
    }
    const std::wstring path = child_path(current, parts[i]);
    auto next = open_real_folder(path, GENERIC_READ);
    // Only a missing folder leads to creation. If someone else creates it in between, the existing
    // one is accepted here and checked by the second open.
    if (!next && (next.error() == ERROR_FILE_NOT_FOUND || next.error() == ERROR_PATH_NOT_FOUND)) {
      if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return std::unexpected("cannot create folder '" + parts[i] +
                               "': " + system_text(GetLastError()));
      }
      next = open_real_folder(path, GENERIC_READ);
    }
    if (!next) {
      if (next.error() == ERROR_DIRECTORY) {
        return std::unexpected("'" + parts[i] + "' is a link or a file, not a folder");
      }
      return std::unexpected("cannot open folder '" + parts[i] + "': " + system_text(next.error()));
    }
    // The child is already open when this assignment closes the handle of its parent.
    current = Opened(reinterpret_cast<std::intptr_t>(*next), current.path() + "\\" + parts[i]);
  }
  return current;
}

std::expected<Opened, std::string> create_file(const Opened& folder, const std::string& name) {
  if (const std::string problem = name_problem(name); !problem.empty()) {
    return std::unexpected(problem);
  }
  const std::wstring path = child_path(folder, name);
  // The attributes describe a link itself, not its target. If they cannot be read, for whatever
  // reason, creation is tried and reports the error.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // A link to a folder has both the directory and the reparse bit, so it is not taken for a real
    // folder and is removed with RemoveDirectoryW, which leaves the target alone.
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !link) {
      return std::unexpected(std::string("a folder is in the way"));
    }
    // Replace whatever is there (a link included, itself and not what it points at).
    const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                             ? RemoveDirectoryW(path.c_str())
                             : DeleteFileW(path.c_str());
    if (!removed) return std::unexpected(system_text(GetLastError()));
  }
  // CREATE_NEW fails if the name has reappeared since the removal, and a share mode of 0 keeps
  // others from opening the file while it is written. Attribute access is what set_file_time needs
  // later.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(system_text(GetLastError()));
  return Opened(reinterpret_cast<std::intptr_t>(file), folder.path() + "\\" + name);
}

std::expected<void, std::string> write_all(const Opened& file, const char* data,
                                           std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    // WriteFile takes a 32-bit count, so larger data goes out in pieces of at most 1 GiB: 2.5 GiB
    // takes at least three calls.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!WriteFile(handle_of(file.get()), data, chunk, &written, nullptr)) {
      return std::unexpected(system_text(GetLastError()));
    }
    data += written;
    size -= written;
  }
  return {};
}

void set_file_time(const Opened& file, FileTime time) {
  const FILETIME when = to_filetime(time);
  // The creation time is left alone; last access and last write get the same value. Call this
  // after the last write, which would otherwise replace the time.
  SetFileTime(handle_of(file.get()), nullptr, &when, &when);
}

// Adding entries to a folder changes its time, so this belongs after the folder's contents are
// complete. A refused name or a folder that cannot be opened is skipped silently.
void set_folder_time(const Opened& root, const std::vector<std::string>& parts, FileTime time) {
  std::string path = root.path();
  for (const auto& part : parts) {
    if (!name_problem(part).empty()) return;
    path += "\\" + part;
  }
  const auto folder = open_real_folder(wide(path), FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES);
  if (!folder) return;
  const FILETIME when = to_filetime(time);
  SetFileTime(*folder, nullptr, &when, &when);
  // This handle is not wrapped in an Opened, so it has to be closed by hand.
  CloseHandle(*folder);
}

}  // namespace corvane::native::plugin::unpack_files
#endif
