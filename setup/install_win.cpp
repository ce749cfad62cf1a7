/*
 * Reaches the Windows shell, the registry and cmd.exe to make shortcuts, keep the uninstall entry
 * and remove the install folder. The entry lives under HKEY_CURRENT_USER, and its values pass
 * through small helpers that turn UTF-8 into UTF-16 and a Windows error code into text. Functions
 * that can fail return that text, empty on success. Removal is handed to a script in the temporary
 * folder, since a running executable cannot be deleted here; the script learns its folder through
 * an environment variable that must be set before it starts.
 */
#include <windows.h>
// The GUIDs of the shell objects and known folders, defined in this file.
#include <initguid.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "host/appinfo.h"
#include "host/fs.h"
#include "host/process_win.h"
#include "host/win/scoped.h"
#include "host/win/wstr.h"
#include "setup/install.h"

namespace setup {

namespace {

// Returns an empty string when the shell does not know the folder; callers supply a fallback or
// pass the empty string on. DONT_VERIFY gives the path without checking that the folder exists.
std::string knownFolder(REFKNOWNFOLDERID id) {
  wchar_t* p = nullptr;
  std::string out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &p)) && p) out = win::utf8(p);
  // The buffer must be freed whether or not the call succeeded; freeing null does nothing.
  CoTaskMemFree(p);
  return out;
}

std::string hex(HRESULT hr) {
  char buf[16];
  // An HRESULT is signed, and failures have the top bit set. The cast prints them in the usual
  // form, such as 80070005: eight digits at most, well within the buffer.
  snprintf(buf, sizeof buf, "%lx", static_cast<unsigned long>(hr));
  return buf;
}

// Creates the key if it is absent, otherwise opens it, so the first value written also makes the
// entry. `size` is in bytes, not characters.
std::string regWrite(const std::string& keyPath, const std::string& name, DWORD type, const void* data, DWORD size) {
  win::RegKey key;
  LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, win::wide(keyPath).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_SET_VALUE, nullptr, key.put(), nullptr);
  if (rc != ERROR_SUCCESS) return "RegCreateKeyEx " + keyPath + ": " + std::to_string(rc);
  rc = RegSetValueExW(key.get(), win::wide(name).c_str(), 0, type, static_cast<const BYTE*>(data), size);
  if (rc != ERROR_SUCCESS) return "RegSetValueEx " + name + ": " + std::to_string(rc);
  return {};
}

std::string regSZ(const std::string& keyPath, const std::string& name, const std::string& text) {
  std::wstring w = win::wide(text);
  // REG_SZ data counts its terminating null: "1.2" is three characters, so (3 + 1) * 2 = 8 bytes.
  return regWrite(keyPath, name, REG_SZ, w.c_str(), static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
}

std::string regDWORD(const std::string& keyPath, const std::string& name, DWORD value) {
  return regWrite(keyPath, name, REG_DWORD, &value, sizeof value);
}

std::string tempFolder() {
  wchar_t buf[MAX_PATH + 2];
  DWORD n = GetTempPathW(MAX_PATH + 2, buf);
  // Zero means failure. A result larger than the buffer is the size that would have been needed,
  // and buf then holds no path; both cases fall back to TEMP.
  if (n == 0 || n > MAX_PATH + 1) return fsx::env("TEMP");
  return fsx::clean(win::utf8(std::wstring_view(buf, n)));
}

}  // namespace

bool windowsPaths() { return true; }

std::string desktopFolder() {
  std::string d = knownFolder(FOLDERID_Desktop);
  // The shell's answer comes first because the user may have moved the Desktop away from the
  // profile folder.
  return d.empty() ? fsx::join(fsx::env("USERPROFILE"), "Desktop") : d;
}

std::string programsFolder() {
  std::string d = knownFolder(FOLDERID_Programs);
  return d.empty() ? fsx::join(fsx::env("APPDATA"), "Microsoft\\Windows\\Start Menu\\Programs") : d;
}

std::string shortcutFile(bool olderName) { return olderName ? "Deskloom.lnk" : kShortcutName; }

std::vector<std::string> reservedFolders() {
  // The environment and the shell are both asked, so a folder can appear twice, and a moved
  // Documents folder is listed where it really is. A folder that could not be resolved adds an
  // empty string.
  std::vector<std::string> out = {fsx::env("USERPROFILE"), fsx::env("APPDATA"), fsx::env("LOCALAPPDATA"),
                                  fsx::env("SystemRoot")};
  for (REFKNOWNFOLDERID id :
       {FOLDERID_Profile, FOLDERID_Desktop, FOLDERID_Documents, FOLDERID_Downloads, FOLDERID_Music, FOLDERID_Pictures,
        FOLDERID_Videos, FOLDERID_RoamingAppData, FOLDERID_LocalAppData, FOLDERID_Programs, FOLDERID_StartMenu,
        FOLDERID_ProgramFiles, FOLDERID_ProgramFilesX86, FOLDERID_Windows, FOLDERID_System, FOLDERID_Public,
        FOLDERID_UserProfiles})
    out.push_back(knownFolder(id));
  return out;
}

std::string createShortcut(const std::string& link, const std::string& target, const std::string& workDir,
                           const std::string& description) {
  // The apartment stays: the calling thread may make more shell calls.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  win::ComPtr<IShellLinkW> sl;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, sl.putVoid());
  if (FAILED(hr) || !sl) return "CoCreateInstance(ShellLink) hr=0x" + hex(hr);
  // The target and the final Save decide the outcome; the working directory, description and icon
  // set in between are extras whose results are not checked.
  if (hr = sl->SetPath(win::wide(target).c_str()); FAILED(hr)) return "IShellLink.SetPath hr=0x" + hex(hr);
  sl->SetWorkingDirectory(win::wide(workDir).c_str());
  sl->SetDescription(win::wide(description).c_str());
  sl->SetIconLocation(win::wide(target).c_str(), 0);
  win::ComPtr<IPersistFile> pf;
  // IShellLink only describes the shortcut. Writing the .lnk file goes through the same object's
  // IPersistFile interface.
  hr = sl->QueryInterface(IID_IPersistFile, pf.putVoid());
  if (FAILED(hr) || !pf) return "QueryInterface(IPersistFile) hr=0x" + hex(hr);
  if (hr = pf->Save(win::wide(link).c_str(), TRUE); FAILED(hr)) return "IPersistFile.Save hr=0x" + hex(hr);
  return {};
}

std::string writeUninstallEntry(const std::string& installDir, const std::string& program, uint32_t sizeKiB) {
  // The quotes keep a program path with spaces in one piece: C:\My Apps\Corvalin.exe gives "C:\My
  // Apps\Corvalin.exe" --uninstall.
  const std::string quoted = "\"" + program + "\" --uninstall";
  // Quiet: what the system runs when nobody is there to answer a question.
  const std::string quiet = quoted + " --silent";
  const std::pair<const char*, std::string> texts[] = {
      {"DisplayName", "Corvalin 个人桌面工作台"},
      {"DisplayVersion", app::kVersion},
      {"Publisher", "Corvalin"},
      {"InstallLocation", installDir},
      {"DisplayIcon", program + ",0"},
      {"UninstallString", quoted},
      {"QuietUninstallString", quiet},
  };
  // Stops at the first value that fails; those already written stay in the key.
  for (const auto& [name, value] : texts)
    if (std::string err = regSZ(kUninstallKey, name, value); !err.empty()) return err;
  const std::pair<const char*, DWORD> words[] = {{"NoModify", 1}, {"NoRepair", 1}, {"EstimatedSize", sizeKiB}};
  for (const auto& [name, value] : words)
    if (std::string err = regDWORD(kUninstallKey, name, value); !err.empty()) return err;
  return {};
}

// Removes the key together with its values. The result is not looked at, so an entry that is
// already gone is no error.
void deleteUninstallEntry() { RegDeleteKeyW(HKEY_CURRENT_USER, win::wide(kUninstallKey).c_str()); }

std::string setEntryVersion(const std::string& version) {
  win::RegKey key;
  // Opens rather than creates, unlike regWrite, so a copy that was never registered does not gain
  // an entry holding nothing but a version.
  LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, win::wide(kUninstallKey).c_str(), 0, KEY_SET_VALUE, key.put());
  if (rc != ERROR_SUCCESS) return "RegOpenKeyEx " + std::string(kUninstallKey) + ": " + std::to_string(rc);
  std::wstring w = win::wide(version);
  rc = RegSetValueExW(key.get(), L"DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()),
                      static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
  return rc == ERROR_SUCCESS ? std::string() : "RegSetValueEx DisplayVersion: " + std::to_string(rc);
}

void markProgram(const std::string&) {}

// Returns once the script has been started, not once the folder is gone. An empty result therefore
// says only that the script was written and cmd.exe launched; the deleting happens after this
// process ends.
std::string removeInstallDir(const std::string& dir) {
  std::string temp = tempFolder();
  const std::string name = "deskloom-uninstall.cmd";
  if (std::string err = fsx::writeAtomic(fsx::join(temp, name), uninstallScript()); !err.empty()) return err;
  // cmd inherits it.
  SetEnvironmentVariableW(win::wide(kDirVariable).c_str(), win::wide(fsx::clean(dir)).c_str());
  // Started in the temporary folder with the bare name: the folder's own name
  // never passes through the command line's code page. /D: no AutoRun
  // commands of the user's in between.
  proc::StartOptions opts;
  opts.hidden = true;
  opts.workDir = temp;
  std::string err;
  // A child receives its copy of the environment when it is created, so the variable has to be set
  // before this call. The handle only tells whether the start worked; nothing waits on it.
  win::Handle h = proc::start(fsx::join(proc::systemFolder(), "cmd.exe"), {"/D", "/C", name}, opts, err);
  return h ? std::string() : err;
}

void startInstalled() {
  std::string err;
  proc::start(programPath(), {}, false, err);
}

std::string startInstaller(const std::string& exe) {
  std::string err;
  DWORD pid = 0;
  win::Handle h = proc::start(exe, {"--install"}, false, err, &pid);
  if (!h) return err;
  // Windows normally keeps a background process from taking the foreground. This passes the right
  // on to the new process, which is why its id is fetched above; a refusal is ignored and the
  // installer still runs.
  AllowSetForegroundWindow(pid);
  return {};
}

}  // namespace setup
