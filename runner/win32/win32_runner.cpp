/*
 * Windows start-up steps that answer a refused system call with a neutral result, so the program
 * can go on without that nicety. main creates the mutex first; a later start just calls
 * activateFirstInstanceWindow and ends, while the first goes on to the console and the menus
 * before Qt exists. Once Qt runs, its native messages pass through followTitleBarTheme, which
 * reads the registry afresh for each match, so no theme state is kept here.
 */
#include "runner/win32/win32_runner.h"

#include <dwmapi.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <iostream>

namespace corvane::runner::win32 {
namespace {
// Not in every SDK's headers.
constexpr DWORD kImmersiveDarkModeAttribute = 20;
constexpr DWORD kFirstBuildWithDarkMenus = 18362;
constexpr wchar_t kPersonalizeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// The real version: GetVersionEx answers what the program's manifest asks for.
bool windowsBuild(DWORD& build) {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return false;
  auto rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  if (!rtlGetVersion) return false;
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  if (rtlGetVersion(reinterpret_cast<OSVERSIONINFOW*>(&info)) != 0) return false;
  build = info.dwBuildNumber;
  return true;
}
}  // namespace

InstanceMutex::InstanceMutex() {
  handle_ = CreateMutexW(nullptr, TRUE, kMutexName);
  // CreateMutexW returns a handle even when the name exists, so the last error alone tells the two
  // cases apart. It must be read before another API call overwrites it.
  alreadyRunning_ = handle_ != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
}

InstanceMutex::~InstanceMutex() {
  if (handle_) CloseHandle(handle_);
}

void activateFirstInstanceWindow() {
  // The window is the app module's Qt window, whose class name is Qt's: found by its title.
  HWND window = FindWindowW(nullptr, kWindowTitle);
  if (!window) return;
  ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(window);
}

ConsoleOutcome attachOrCreateConsole() {
  if (AttachConsole(ATTACH_PARENT_PROCESS)) return ConsoleOutcome::attached;
  if (!IsDebuggerPresent() || !AllocConsole()) return ConsoleOutcome::none;
  FILE* unused = nullptr;
  if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
  if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
  std::ios::sync_with_stdio();
  return ConsoleOutcome::created;
}

void enableDarkMenus() {
  DWORD build = 0;
  // An unknown build counts as too old, because an ordinal has no name by which to check that it
  // is the expected function.
  if (!windowsBuild(build) || build < kFirstBuildWithDarkMenus) return;
  // The flag limits the search to the system folder, so a file of the same name beside the program
  // is not loaded.
  HMODULE uxtheme = LoadLibraryExW(L"uxtheme.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!uxtheme) return;
  // Exported by ordinal only: 135 sets the preferred app mode (2: forced dark), 136 flushes
  // the menu themes. The library stays loaded for the menus drawn later.
  using SetPreferredAppModeFn = int(WINAPI*)(int);
  using FlushMenuThemesFn = void(WINAPI*)();
  auto setMode = reinterpret_cast<SetPreferredAppModeFn>(
      reinterpret_cast<void*>(GetProcAddress(uxtheme, MAKEINTRESOURCEA(135))));
  if (!setMode) return;
  setMode(2);
  if (auto flush = reinterpret_cast<FlushMenuThemesFn>(
          reinterpret_cast<void*>(GetProcAddress(uxtheme, MAKEINTRESOURCEA(136))))) {
    flush();
  }
}

std::optional<bool> appsUseDarkTheme() {
  DWORD light = 0;
  DWORD size = sizeof(light);
  if (RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD,
                   nullptr, &light, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return light == 0;
}

void applyTitleBarTheme(HWND window) {
  const std::optional<bool> dark = appsUseDarkTheme();
  if (!dark) return;
  // The attribute is read as a four-byte BOOL; passing the one-byte bool would give the wrong
  // size.
  BOOL value = *dark ? TRUE : FALSE;
  DwmSetWindowAttribute(window, kImmersiveDarkModeAttribute, &value, sizeof(value));
}

void followTitleBarTheme(const MSG& message) {
  // GetParent also returns the owner of an owned popup, so such windows are passed over along with
  // child windows.
  if (GetParent(message.hwnd) == nullptr &&
      (message.message == WM_SHOWWINDOW || message.message == WM_DWMCOLORIZATIONCOLORCHANGED)) {
    applyTitleBarTheme(message.hwnd);
  }
}

std::string toUtf8(const wchar_t* text) {
  if (!text || !*text) return {};
  const int length =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
  // The length includes the terminator because the input length is -1: "é" gives 3 and is cut to 2
  // below. 0 means invalid text.
  if (length <= 1) return {};
  std::string utf8(static_cast<size_t>(length), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, utf8.data(), length, nullptr,
                          nullptr) == 0) {
    return {};
  }
  utf8.resize(static_cast<size_t>(length - 1));
  return utf8;
}

std::vector<std::string> commandLineArguments() {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!split) return arguments;
  // Unconvertible arguments are still pushed, as empty texts, so the count keeps matching argv for
  // argumentsLeftByQt.
  for (int i = 1; i < count; ++i) arguments.push_back(toUtf8(split[i]));
  LocalFree(split);
  return arguments;
}

}  // namespace corvane::runner::win32
