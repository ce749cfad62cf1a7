#pragma once
#include <windows.h>

#include <string>

// Appends one line to a log the tests read. Wine appends by seeking to the end
// and then writing, so two processes writing in the same instant could write
// over each other's line; a mutex named for the log keeps the lines whole.
inline void appendLine(const std::wstring& path, const wchar_t* mutexName, const std::string& line) {
  HANDLE gate = CreateMutexW(nullptr, FALSE, mutexName);
  if (gate) WaitForSingleObject(gate, 10000);
  HANDLE f = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    DWORD wrote = 0;
    WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr);
    CloseHandle(f);
  }
  if (gate) {
    ReleaseMutex(gate);
    CloseHandle(gate);
  }
}
