// The program's Windows code, run on Windows (or wine): built by tools/ci.d/win32-runner.sh with
// mingw-w64 and the program's resources. It starts copies of itself to play a second instance,
// a process with its own command line, and one without a console.
//   win32_runner_test.exe            runs every check; exit code 0 when all pass
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "runner/win32/win32_runner.h"

using namespace corvane::runner::win32;

namespace {
// Drives the program's Windows helpers through a fixed series of checks and turns the count of
// failed ones into the exit code. wmain first asks playRole whether the command line names a role:
// if so, this process is a child whose exit code and output are its answer, otherwise it is the
// parent and runs the checks. Checks that need another process go through runSelf, which starts
// this same executable with a role argument. The exit codes in playRole and the numbers the checks
// compare with therefore have to change together.
int failures = 0;

void check(bool ok, const char* what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
  if (!ok) ++failures;
}

std::wstring ownPath() {
  wchar_t path[MAX_PATH];
  // The returned length leaves out the terminator, so exactly the path's characters are copied; a
  // failed call returns 0 and gives an empty string.
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::wstring(path, n);
}

struct Child {
  DWORD exitCode = 0;
  std::string output;
};

// Runs this program again with `arguments` (a raw command-line tail), waits for it and returns
// its exit code and what it wrote on standard output.
std::optional<Child> runSelf(const std::wstring& arguments, DWORD flags = 0) {
  // The TRUE makes the pipe's handles inheritable, without which the child could not use the write
  // end as its standard output.
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return std::nullopt;
  // Only the write end is for the child; the read end stays private to this process although
  // handles are inherited.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  // The path is quoted so that one with blanks stays a single first argument. CreateProcessW may
  // write into this buffer, so it has to be a mutable string and not a literal.
  std::wstring commandLine = L"\"" + ownPath() + L"\" " + arguments;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, flags,
                                      nullptr, nullptr, &startup, &process);
  // Our copy of the write end has to go before reading starts: the pipe only reports its end when
  // the last write handle is closed, and the read loop below would otherwise wait forever.
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return std::nullopt;
  }
  // The child may send messages to our windows (the hand-over does): they are dispatched
  // while we wait. What it writes is small enough for the pipe's buffer.
  while (MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, INFINITE, QS_ALLINPUT) ==
         WAIT_OBJECT_0 + 1) {
    // With one handle to wait for, WAIT_OBJECT_0 means the child has ended and one more means a
    // message has arrived. The queue is emptied each time, because the wait reports new input and
    // not messages it has already announced.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  Child child;
  char buffer[512];
  DWORD got = 0;
  // Once the buffered output is used up and no writer is left, ReadFile fails with a broken pipe,
  // which is the normal way out of this loop.
  while (ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
    for (DWORD i = 0; i < got; ++i) {
      if (buffer[i] != '\r') child.output.push_back(buffer[i]);  // text mode's line ends
    }
  }
  GetExitCodeProcess(process.hProcess, &child.exitCode);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CloseHandle(readEnd);
  return child;
}

// Turns each byte into two digits, so that arguments with any content travel through the pipe as
// plain ASCII, one per line. The unsigned loop variable matters: a signed 0xc3 would be widened to
// ffffffc3 and cut short by the three-byte buffer.
std::string hex(const std::string& text) {
  std::string out;
  char byte[3];
  for (unsigned char c : text) {
    std::snprintf(byte, sizeof(byte), "%02x", c);
    out += byte;
  }
  return out;
}

constexpr wchar_t kPersonalize[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

void checkUtf8() {
  struct Case {
    std::wstring text;
    std::string utf8;
  };
  const std::vector<Case> cases = {
      {L"", ""},
      {L"plain", "plain"},
      {L"\u00e9t\u00e9", "\xc3\xa9t\xc3\xa9"},
      {L"Corvane\U0001F338", "Corvane\xf0\x9f\x8c\xb8"},
      {std::wstring(L"a") + wchar_t(0xD800) + L"b", ""},  // unpaired high surrogate
      {std::wstring(1, wchar_t(0xDC00)), ""},              // unpaired low surrogate
  };
  bool all = true;
  // The first mismatch ends the conversions, since && skips the rest; the whole table counts as
  // one check.
  for (const Case& c : cases) all = all && toUtf8(c.text.c_str()) == c.utf8;
  check(all && toUtf8(nullptr).empty(), "UTF-16 becomes strict UTF-8");
}

void checkCommandLine() {
  // Quoting as the system's splitter reads it; the last argument holds an unpaired surrogate.
  std::wstring tail = L"--print-arguments \"two words\" \"\" \"quote\\\"d\" ";
  tail += L"\u00e9 bad";
  tail += wchar_t(0xD800);
  const std::optional<Child> child = runSelf(tail);
  // An empty argument prints as an empty line, hence the doubled line ends: the first belongs to
  // the quoted empty argument, the second to the last argument, whose unpaired surrogate makes the
  // whole conversion come out empty.
  const std::string expected = hex("--print-arguments") + "\n" + hex("two words") + "\n\n" +
                               hex("quote\"d") + "\n" + hex("\xc3\xa9") + "\n\n";
  check(child && child->exitCode == 0 && child->output == expected,
        "arguments after the program name, in order, as UTF-8");
  if (child && child->output != expected) std::printf("     got:\n%s", child->output.c_str());
}

void checkSingleInstance() {
  {
    // The inner block limits the mutex's life: it is held while the first child probes and gone
    // before the second child starts.
    InstanceMutex first;
    check(!first.alreadyRunning(), "the first start holds the mutex");
    const std::optional<Child> second = runSelf(L"--probe-mutex");
    check(second && second->exitCode == 3, "a second start sees the first one");
  }
  const std::optional<Child> after = runSelf(L"--probe-mutex");
  check(after && after->exitCode == 4, "once the first has ended, a start is the first again");
}

void pumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

void checkHandOver() {
  HWND window = CreateWindowExW(0, L"STATIC", kWindowTitle, WS_OVERLAPPEDWINDOW, 10, 10, 320, 240,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window) {
    check(false, "a window for the hand-over (is a display there?)");
    return;
  }
  // Held while both children run: without it the --hand-over role would find no earlier instance
  // and return 5 before touching the window.
  InstanceMutex first;
  struct Case {
    int show;
    const char* what;
  };
  for (const Case c : {Case{SW_SHOWMINIMIZED, "a second start restores the minimised first window"},
                       Case{SW_HIDE, "a second start shows the first window hidden to the tray"}}) {
    ShowWindow(window, c.show);
    pumpMessages();
    const std::optional<Child> second = runSelf(L"--hand-over");
    pumpMessages();
    // Both conditions are needed, one for each case: a hidden window fails IsWindowVisible, while
    // a minimised one still counts as visible and is only caught by IsIconic.
    check(second && second->exitCode == 0 && IsWindowVisible(window) && !IsIconic(window), c.what);
  }
  DestroyWindow(window);
}

void checkTitleBarTheme() {
  // A case writes dword if it is set, otherwise text as a string value, otherwise nothing. An
  // empty dark means that no answer is expected, which is different from false.
  struct Case {
    std::optional<DWORD> dword;
    const wchar_t* text;
    std::optional<bool> dark;
    const char* what;
  };
  const std::vector<Case> cases = {
      {0u, nullptr, true, "apps in the dark theme give a dark title bar"},
      {1u, nullptr, false, "apps in the light theme give a light title bar"},
      {std::nullopt, L"0", std::nullopt, "a value that is not a DWORD changes nothing"},
      {std::nullopt, nullptr, std::nullopt, "no value changes nothing"},
  };
  for (const Case& c : cases) {
    // Each case starts without the value, so that nothing written by the case before it can decide
    // the result.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme");
    if (c.dword) {
      const DWORD value = *c.dword;
      RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme", REG_DWORD, &value,
                      sizeof(value));
    } else if (c.text) {
      // The size is in bytes and includes the terminator: "0" takes (1 + 1) * 2 = 4 bytes, as many
      // as a DWORD, so only the value's type tells the two apart.
      RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme", REG_SZ, c.text,
                      static_cast<DWORD>((wcslen(c.text) + 1) * sizeof(wchar_t)));
    }
    check(appsUseDarkTheme() == c.dark, c.what);
  }
  RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme");
}

void checkConsole() {
  // The program has no console of its own (a GUI program): the child is started without one,
  // once while we have a console and once while we have none.
  FreeConsole();
  // A process can have only one console and AllocConsole fails if there is one already, so the old
  // one is released first.
  AllocConsole();
  // DETACHED_PROCESS keeps the child from inheriting our console, so it has to attach by itself;
  // 10 is the code for attached, 12 below for none.
  const std::optional<Child> withConsole = runSelf(L"--console", DETACHED_PROCESS);
  check(withConsole && withConsole->exitCode == 10, "a start from a console attaches to it");
  FreeConsole();
  const std::optional<Child> detached = runSelf(L"--console", DETACHED_PROCESS);
  check(detached && detached->exitCode == 12,
        "a start without a console or a debugger goes on without one");
}

// Reads one string from a file's version resource. Each failure returns an empty string, which
// then fails the caller's comparison.
std::wstring versionString(const std::wstring& path, const wchar_t* name) {
  DWORD unused = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &unused);
  if (size == 0) return {};
  std::vector<char> data(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return {};
  // Will point into data rather than to memory of its own, so the text is copied into the result
  // before data is destroyed.
  wchar_t* value = nullptr;
  UINT length = 0;
  const std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
  if (!VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) {
    return {};
  }
  // The length counts the terminator, which is dropped; the test for 0 keeps the unsigned
  // subtraction from wrapping round.
  return std::wstring(value, length > 0 ? length - 1 : 0);
}

void checkResources() {
  HMODULE self = GetModuleHandleW(nullptr);
  HANDLE icon = LoadImageW(self, MAKEINTRESOURCEW(101), IMAGE_ICON, 48, 48, 0);
  check(icon != nullptr, "icon 101 is there at 48x48");
  HRSRC manifest = FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  std::string manifestText;
  if (manifest) {
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(self, manifest)));
    // Resource data has no terminator, so its size sets the length. A missing manifest leaves the
    // text empty and every search below fails.
    manifestText.assign(bytes, SizeofResource(self, manifest));
  }
  check(manifestText.find("asInvoker") != std::string::npos &&
            manifestText.find("PerMonitorV2") != std::string::npos &&
            manifestText.find("8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a") != std::string::npos,
        "the manifest runs as invoker, per-monitor DPI aware, on Windows 10");
  const std::wstring path = ownPath();
  check(versionString(path, L"ProductVersion") == CORVANE_EXPECTED_VERSION &&
            versionString(path, L"FileVersion") == CORVANE_EXPECTED_VERSION &&
            versionString(path, L"CompanyName") == L"Corvane" &&
            versionString(path, L"ProductName") == L"corvane" &&
            versionString(path, L"OriginalFilename") == L"corvane.exe",
        "the version resource names the program and its version");
}

// The roles this program plays when it starts itself.
std::optional<int> playRole(int argc, wchar_t** argv) {
  // No argument means this is the parent, and the empty result sends wmain on to the checks.
  if (argc < 2) return std::nullopt;
  const std::wstring role = argv[1];
  if (role == L"--print-arguments") {
    for (const std::string& argument : commandLineArguments()) {
      std::printf("%s\n", hex(argument).c_str());
    }
    return 0;
  }
  if (role == L"--probe-mutex") {
    InstanceMutex mutex;
    return mutex.alreadyRunning() ? 3 : 4;
  }
  if (role == L"--hand-over") {
    InstanceMutex mutex;
    // A code of its own, so that a hand-over without a first instance cannot pass for a successful
    // one.
    if (!mutex.alreadyRunning()) return 5;
    activateFirstInstanceWindow();
    return 0;
  }
  if (role == L"--console") {
    switch (attachOrCreateConsole()) {
      case ConsoleOutcome::attached: return 10;
      case ConsoleOutcome::created: return 11;
      case ConsoleOutcome::none: return 12;
    }
  }
  return 2;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Roles come before any check: a child that ran the checks would start children of its own
  // without end.
  if (const std::optional<int> code = playRole(argc, argv)) return *code;
  checkUtf8();
  checkCommandLine();
  checkSingleInstance();
  checkHandOver();
  checkTitleBarTheme();
  checkConsole();
  checkResources();
  enableDarkMenus();  // must be harmless whatever the system's version
  std::printf("%s\n", failures == 0 ? "all checks passed" : "some checks failed");
  return failures == 0 ? 0 : 1;
}
