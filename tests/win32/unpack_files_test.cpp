// The plug-in unpacker's writes on Windows, run on Windows (or wine) in a temporary folder:
// built by tools/ci.d/win32-runner.sh with mingw-w64.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "native/api/plugin/unpack_files.h"

using namespace corvane::native::plugin::unpack_files;

namespace {
int failures = 0;

void check(bool ok, const char* what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
  if (!ok) ++failures;
}

std::string readFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  char buffer[256];
  DWORD got = 0;
  ReadFile(file, buffer, sizeof(buffer), &got, nullptr);
  CloseHandle(file);
  return std::string(buffer, got);
}

void writeFile(const std::wstring& path, const std::string& text) {
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

bool put(const Opened& folder, const std::string& name, const std::string& text) {
  auto file = create_file(folder, name);
  return file && write_all(*file, text.data(), text.size()) && file->close();
}
}  // namespace

int wmain() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring base = std::wstring(temp) + L"unpack-files-" +
                            std::to_wstring(GetCurrentProcessId());
  const std::wstring out = base + L"\\out";
  const std::wstring outside = base + L"\\outside";
  CreateDirectoryW(base.c_str(), nullptr);
  CreateDirectoryW(out.c_str(), nullptr);
  CreateDirectoryW(outside.c_str(), nullptr);
  std::string outUtf8(out.size(), '\0');
  for (std::size_t i = 0; i < out.size(); ++i) outUtf8[i] = static_cast<char>(out[i]);

  auto root = open_output(outUtf8);
  check(root.has_value(), "the output folder opens");
  if (!root) return 1;

  {
    auto folder = open_folders(*root, {"assets", "icons"}, 2);
    check(folder && put(*folder, "icon.txt", "pixels") &&
              readFile(out + L"\\assets\\icons\\icon.txt") == "pixels",
          "folders are made one below the other and the file lands in the last");
  }
  {
    writeFile(out + L"\\plugin.wasm", "old");
    check(put(*root, "plugin.wasm", "new") && readFile(out + L"\\plugin.wasm") == "new",
          "a file of the same name is replaced");
  }
  {
    CreateDirectoryW((out + L"\\busy").c_str(), nullptr);
    auto file = create_file(*root, "busy");
    check(!file && file.error() == "a folder is in the way", "a folder in the way is an error");
  }
  {
    writeFile(out + L"\\plain", "x");
    auto folder = open_folders(*root, {"plain", "below"}, 2);
    check(!folder && folder.error() == "'plain' is a link or a file, not a folder",
          "a file where a folder should be is refused");
  }
  const bool linked = CreateSymbolicLinkW((out + L"\\away").c_str(), outside.c_str(),
                                          SYMBOLIC_LINK_FLAG_DIRECTORY);
  const DWORD linkAttributes = GetFileAttributesW((out + L"\\away").c_str());
  if (linked && linkAttributes != INVALID_FILE_ATTRIBUTES &&
      (linkAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    auto folder = open_folders(*root, {"away"}, 1);
    check(!folder && folder.error() == "'away' is a link or a file, not a folder",
          "a link to a folder outside is not followed");
  } else {
    // wine makes a link a plain Unix link that it reports as the folder itself.
    std::printf("skip the folder link: this system does not report links as reparse points\n");
  }
  if (linked) {
    writeFile(outside + L"\\target.txt", "kept");
    CreateSymbolicLinkW((out + L"\\link.txt").c_str(), (outside + L"\\target.txt").c_str(), 0);
    check(put(*root, "link.txt", "mine") && readFile(outside + L"\\target.txt") == "kept" &&
              readFile(out + L"\\link.txt") == "mine",
          "a link at a file's name is replaced, never written through");
  }
  {
    struct Case {
      std::string name;
      const char* what;
    };
    bool all = true;
    for (const Case& c : std::vector<Case>{{"..\\..\\evil", "a second separator"},
                                           {"module.wasm:hidden", "a stream"},
                                           {"CON", "a device"},
                                           {"nul.txt", "a device with an extension"},
                                           {"lpt3", "a numbered device"},
                                           {"trailing.", "a trailing dot"},
                                           {"trailing ", "a trailing space"}}) {
      const bool refused = !create_file(*root, c.name) && !open_folders(*root, {c.name}, 1);
      if (!refused) std::printf("     not refused: %s\n", c.what);
      all = all && refused;
    }
    check(all, "names that mean something else on Windows are refused");
    check(readFile(base + L"\\evil") == "<missing>", "nothing was written outside");
  }
  {
    CreateDirectoryW((out + L"\\dated").c_str(), nullptr);
    set_folder_time(*root, {"dated"}, FileTime{1700000000, 0});
    HANDLE folder = CreateFileW((out + L"\\dated").c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    FILETIME written{};
    GetFileTime(folder, nullptr, nullptr, &written);
    CloseHandle(folder);
    const ULONGLONG ticks = (static_cast<ULONGLONG>(written.dwHighDateTime) << 32) |
                            written.dwLowDateTime;
    check(ticks / 10000000ULL - 11644473600ULL == 1700000000ULL, "a folder's time is set");
  }

  std::printf("%s\n", failures == 0 ? "all checks passed" : "some checks failed");
  return failures == 0 ? 0 : 1;
}
