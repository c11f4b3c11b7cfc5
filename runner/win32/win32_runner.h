#pragma once
// What the program does on Windows before and around its window, in plain Win32: the
// single-instance mutex and hand-over to the first window, the console of a parent or a
// debugger, dark context menus, the title bar that follows the user's theme, and the
// command line as UTF-8 arguments.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane::runner::win32 {

inline constexpr wchar_t kMutexName[] = L"Local\\CorvaneX.CorvaneAudio";
inline constexpr wchar_t kWindowTitle[] = L"Corvane\U0001F338";

// Holds the named mutex of the first instance for the life of the process.
class InstanceMutex {
 public:
  InstanceMutex();
  ~InstanceMutex();
  InstanceMutex(const InstanceMutex&) = delete;
  InstanceMutex& operator=(const InstanceMutex&) = delete;

  // True when another instance already holds the mutex. A mutex that cannot be made at all
  // leaves this start unprotected, as the first instance.
  bool alreadyRunning() const { return alreadyRunning_; }

 private:
  HANDLE handle_ = nullptr;
  bool alreadyRunning_ = false;
};

// Brings the first instance's window back (restored when minimised, shown when hidden to the
// tray) and to the foreground; nothing when its window does not exist yet.
void activateFirstInstanceWindow();

enum class ConsoleOutcome { attached, created, none };

// Attaches to the parent's console, or opens one when a debugger is attached, and points the
// standard streams at it.
ConsoleOutcome attachOrCreateConsole();

// From Windows 10 build 18362 on, the context menus of the process (the tray menu among them)
// are drawn dark.
void enableDarkMenus();

// Whether the user's apps use the dark theme ("AppsUseLightTheme" is 0); nothing when the value
// is missing or not a DWORD, and then the title bar keeps the system's look.
std::optional<bool> appsUseDarkTheme();

// Dark title bar when the user's apps use the dark theme; call again on a colour change.
void applyTitleBarTheme(HWND window);

// For the message hook of the program's windows: a top-level window that is shown or told that
// the colours changed gets the title bar of the user's theme.
void followTitleBarTheme(const MSG& message);

// UTF-16 to UTF-8; an empty or invalid text (an unpaired surrogate) gives the empty text.
std::string toUtf8(const wchar_t* text);

// The process's arguments after the program name, as UTF-8.
std::vector<std::string> commandLineArguments();

}  // namespace corvane::runner::win32
