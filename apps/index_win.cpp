#include <windows.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <shlwapi.h>
#include <wincodec.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "apps/index.h"
#include "host/fs.h"
#include "host/guard.h"
#include "host/log.h"
#include "host/text.h"
#include "host/win/scoped.h"
#include "host/win/wstr.h"
#include "service/desktop.h"

namespace apps {

namespace {

std::string knownFolder(REFKNOWNFOLDERID id) {
  PWSTR p = nullptr;
  std::string out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &p)) && p) out = win::utf8(p);
  CoTaskMemFree(p);
  return out;
}

// Start Menu before Desktop, the user's before all users': the first of two
// shortcuts to the same program is the one kept.
std::vector<std::string> linkFolders() {
  std::vector<std::string> out;
  for (REFKNOWNFOLDERID id : {FOLDERID_StartMenu, FOLDERID_CommonStartMenu, FOLDERID_Desktop, FOLDERID_PublicDesktop}) {
    std::string f = knownFolder(id);
    if (!f.empty() && std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
  }
  return out;
}

std::string lowerExt(const std::wstring& name) {
  size_t dot = name.rfind(L'.');
  return dot == std::wstring::npos ? "" : text::lower(win::utf8(name.substr(dot)));
}

std::string stem(const std::wstring& name) {
  size_t dot = name.rfind(L'.');
  return win::utf8(dot == std::wstring::npos ? name : name.substr(0, dot));
}

bool existsW(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A shortcut read through the shell: false when it cannot be read or its
// target is gone. The target comes from the item-id list, which keeps names
// that GetPath would turn into the ANSI code page.
bool readLink(const std::wstring& path, App& a) {
  win::ComPtr<IShellLinkW> sl;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, sl.putVoid()))) return false;
  win::ComPtr<IPersistFile> pf;
  if (FAILED(sl->QueryInterface(IID_IPersistFile, pf.putVoid())) || FAILED(pf->Load(path.c_str(), STGM_READ))) return false;
  wchar_t buf[MAX_PATH * 4] = {};
  PIDLIST_ABSOLUTE pidl = nullptr;
  if (SUCCEEDED(sl->GetIDList(&pidl)) && pidl) {
    if (SHGetPathFromIDListW(pidl, buf)) a.target = win::utf8(buf);
    CoTaskMemFree(pidl);
  }
  if (!a.target.empty() && !existsW(win::wide(a.target))) return false;
  buf[0] = 0;
  if (SUCCEEDED(sl->GetArguments(buf, static_cast<int>(std::size(buf))))) a.args = win::utf8(buf);
  buf[0] = 0;
  if (SUCCEEDED(sl->GetWorkingDirectory(buf, static_cast<int>(std::size(buf))))) a.workdir = win::utf8(buf);
  buf[0] = 0;
  int index = 0;
  if (SUCCEEDED(sl->GetIconLocation(buf, static_cast<int>(std::size(buf)), &index)) && buf[0])
    a.icon = win::utf8(buf) + "," + std::to_string(index);
  buf[0] = 0;
  if (SUCCEEDED(sl->GetDescription(buf, static_cast<int>(std::size(buf)))) && buf[0]) a.keywords.push_back(win::utf8(buf));
  return true;
}

// Shortcuts read before, by path: one whose file has the same time and size
// is not read again, so a rebuild after one change reads one shortcut.
struct Known {
  FILETIME written;
  DWORD size;
  App app;
};

// A shortcut file found by the walk, in the order found.
struct Found {
  std::wstring path;
  FILETIME written;
  DWORD size;
  bool url;
  bool ok = false;
  App app;
};

void walkFolder(const std::wstring& dir, std::vector<Found>& out, Scan& scan, int depth) {
  if (depth > 8) return;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    // Twice the entries kept: broken and repeated ones are left out later.
    if (std::chrono::steady_clock::now() > scan.deadline || out.size() >= 2 * scan.maxEntries) {
      scan.cut = true;
      break;
    }
    std::wstring name = fd.cFileName;
    if (name == L"." || name == L"..") continue;
    std::wstring path = dir + L"\\" + name;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) walkFolder(path, out, scan, depth + 1);
      continue;
    }
    std::string ext = lowerExt(name);
    if (ext == ".lnk" || ext == ".url") out.push_back(Found{path, fd.ftLastWriteTime, fd.nFileSizeLow, ext == ".url", false, App{}});
  } while (FindNextFileW(h, &fd));
  FindClose(h);
}

void readFound(Found& f, const std::map<std::wstring, Known>& known) {
  App& a = f.app;
  std::wstring file = f.path.substr(f.path.rfind(L'\\') + 1);
  a.name = stem(file);
  a.source = win::utf8(f.path);
  if (f.url) {
    a.kind = "url";
    std::string text;
    f.ok = fsx::readFile(a.source, text, 64 * 1024) && !(a.target = urlFileTarget(text)).empty();
    return;
  }
  auto was = known.find(f.path);
  if (was != known.end() && CompareFileTime(&was->second.written, &f.written) == 0 && was->second.size == f.size) {
    a = was->second.app;
    // The shortcut is the same; its program may have gone since.
    f.ok = a.target.empty() || existsW(win::wide(a.target));
    return;
  }
  a.kind = "shortcut";
  f.ok = readLink(f.path, a);
}

// Reading a shortcut is most of a build: a few threads share them, each in
// its own apartment.
void readAll(std::vector<Found>& found, const std::map<std::wstring, Known>& known, const Scan& scan) {
  std::atomic<size_t> next{0};
  auto work = [&] {
    win::ComApartment com;
    for (size_t i; (i = next++) < found.size();) {
      if (std::chrono::steady_clock::now() > scan.deadline) return;
      readFound(found[i], known);
    }
  };
  unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  std::vector<std::thread> workers;
  for (unsigned k = 1; k < n && found.size() > 64; ++k) workers.emplace_back(work);
  work();
  for (std::thread& t : workers) t.join();
}

// Packaged apps from the shell's Applications folder: their parsing name is
// the AppUserModelID ("Family!App"). Desktop programs there come from the
// Start Menu shortcuts already read.
void packagedApps(Scan& scan, std::vector<App>& out, std::set<std::string>& seen) {
  win::ComPtr<IShellItem> folder;
  if (FAILED(SHGetKnownFolderItem(FOLDERID_AppsFolder, KF_FLAG_DEFAULT, nullptr, IID_IShellItem, folder.putVoid()))) return;
  win::ComPtr<IEnumShellItems> items;
  if (FAILED(folder->BindToHandler(nullptr, BHID_EnumItems, IID_IEnumShellItems, items.putVoid())) || !items) return;
  for (;;) {
    if (std::chrono::steady_clock::now() > scan.deadline || out.size() >= scan.maxEntries) {
      scan.cut = true;
      return;
    }
    win::ComPtr<IShellItem> item;
    if (items->Next(1, item.put(), nullptr) != S_OK) return;
    PWSTR parsing = nullptr, shown = nullptr;
    if (SUCCEEDED(item->GetDisplayName(SIGDN_PARENTRELATIVEPARSING, &parsing)) && SUCCEEDED(item->GetDisplayName(SIGDN_NORMALDISPLAY, &shown))) {
      std::string aumid = win::utf8(parsing);
      if (aumid.find('!') != std::string::npos && aumid.find('\\') == std::string::npos && seen.insert("aumid\n" + aumid).second) {
        App a;
        a.kind = "packaged";
        a.name = win::utf8(shown);
        a.source = aumid;
        a.id = appId(a.kind, a.source);
        out.push_back(std::move(a));
      }
    }
    CoTaskMemFree(parsing);
    CoTaskMemFree(shown);
  }
}

std::string hresult(HRESULT hr) {
  char buf[16];
  snprintf(buf, sizeof buf, "0x%08lx", static_cast<unsigned long>(hr));
  return buf;
}

// A WIC source as PNG bytes.
std::string encodePNG(IWICImagingFactory* wic, IWICBitmapSource* src) {
  win::ComPtr<IStream> stream;
  *stream.put() = SHCreateMemStream(nullptr, 0);
  if (!stream) return {};
  win::ComPtr<IWICBitmapEncoder> enc;
  if (FAILED(wic->CreateEncoder(GUID_ContainerFormatPng, nullptr, enc.put()))) return {};
  if (FAILED(enc->Initialize(stream.get(), WICBitmapEncoderNoCache))) return {};
  win::ComPtr<IWICBitmapFrameEncode> frame;
  if (FAILED(enc->CreateNewFrame(frame.put(), nullptr)) || FAILED(frame->Initialize(nullptr))) return {};
  UINT w = 0, h = 0;
  src->GetSize(&w, &h);
  frame->SetSize(w, h);
  WICPixelFormatGUID fmt = GUID_WICPixelFormat32bppBGRA;
  frame->SetPixelFormat(&fmt);
  if (FAILED(frame->WriteSource(src, nullptr)) || FAILED(frame->Commit()) || FAILED(enc->Commit())) return {};
  STATSTG st{};
  if (FAILED(stream->Stat(&st, STATFLAG_NONAME))) return {};
  std::string out(static_cast<size_t>(st.cbSize.QuadPart), '\0');
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  if (FAILED(stream->Read(out.data(), static_cast<ULONG>(out.size()), &read))) return {};
  out.resize(read);
  return out;
}

std::wstring iconItemPath(const App& a) {
  if (a.kind == "packaged") return L"shell:AppsFolder\\" + win::wide(a.source);
  return win::wide(a.source);
}

}  // namespace

std::vector<App> scanApps(Scan& scan) {
  // Builds run one at a time, so the shortcuts read last time need no lock.
  static std::map<std::wstring, Known> known;
  win::ComApartment com;
  std::vector<Found> found;
  for (const std::string& f : linkFolders()) walkFolder(win::wide(f), found, scan, 0);
  readAll(found, known, scan);
  std::vector<App> out;
  std::set<std::string> seen;
  std::map<std::wstring, Known> next;
  for (Found& f : found) {
    if (!f.ok) {
      scan.skipped++;
      continue;
    }
    if (out.size() >= scan.maxEntries) {
      scan.cut = true;
      break;
    }
    // The same program under the same name in the Start Menu and on the Desktop is listed once.
    if (!seen.insert(f.app.name + "\n" + text::lower(f.app.target) + "\n" + f.app.args).second) continue;
    f.app.id = appId(f.app.kind, f.app.source);
    if (!f.url) next[f.path] = Known{f.written, f.size, f.app};
    out.push_back(std::move(f.app));
  }
  known = std::move(next);
  packagedApps(scan, out, seen);
  return out;
}

void watchApps(std::function<void()> changed) {
  std::vector<HANDLE> handles;
  for (const std::string& f : linkFolders()) {
    HANDLE h = FindFirstChangeNotificationW(win::wide(f).c_str(), TRUE,
                                            FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE);
    if (h != INVALID_HANDLE_VALUE) handles.push_back(h);
  }
  if (handles.empty()) {
    logLine("apps: no change watch");
    return;
  }
  guard::go("appsWatch", [handles, changed = std::move(changed)] {
    const DWORD n = static_cast<DWORD>(handles.size());
    for (;;) {
      DWORD r = WaitForMultipleObjects(n, handles.data(), FALSE, INFINITE);
      if (r >= WAIT_OBJECT_0 + n) return;
      // A burst of changes (an installer's) is one rebuild.
      do {
        for (HANDLE h : handles) FindNextChangeNotification(h);
      } while (WaitForMultipleObjects(n, handles.data(), FALSE, 200) < WAIT_OBJECT_0 + n);
      changed();
    }
  });
}

std::string launchApp(const App& a) {
  if (a.kind == "url") return shell::openInDefaultBrowser(a.target);
  win::ComApartment com;
  if (a.kind == "packaged") {
    win::ComPtr<IApplicationActivationManager> aam;
    HRESULT hr = CoCreateInstance(CLSID_ApplicationActivationManager, nullptr, CLSCTX_LOCAL_SERVER, IID_IApplicationActivationManager,
                                  aam.putVoid());
    DWORD pid = 0;
    if (SUCCEEDED(hr)) hr = aam->ActivateApplication(win::wide(a.source).c_str(), nullptr, AO_NONE, &pid);
    if (SUCCEEDED(hr)) return {};
    return "ActivateApplication hr=" + hresult(hr);
  }
  // A shortcut's own target with its arguments and folder; one the shell
  // resolves itself (no file target) is opened as the shortcut.
  std::wstring file = win::wide(a.target.empty() ? a.source : a.target);
  std::wstring params = win::wide(a.args);
  std::wstring dir = win::wide(a.workdir);
  SHELLEXECUTEINFOW sei{};
  sei.cbSize = sizeof sei;
  sei.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  sei.lpFile = file.c_str();
  sei.lpParameters = a.target.empty() || params.empty() ? nullptr : params.c_str();
  sei.lpDirectory = dir.empty() ? nullptr : dir.c_str();
  sei.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&sei)) return "ShellExecuteEx error " + std::to_string(GetLastError());
  return {};
}

std::string openPath(const std::string& path) {
  win::ComApartment com;
  std::wstring file = win::wide(path);
  SHELLEXECUTEINFOW sei{};
  sei.cbSize = sizeof sei;
  sei.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  sei.lpVerb = L"open";
  sei.lpFile = file.c_str();
  sei.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&sei)) return "ShellExecuteEx error " + std::to_string(GetLastError());
  return {};
}

std::string appIconPNG(const App& a, int px) {
  win::ComApartment com;
  win::ComPtr<IWICImagingFactory> wic;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory, wic.putVoid())))
    return {};
  // The shell's own picture of the item, as Explorer shows it.
  win::ComPtr<IShellItemImageFactory> factory;
  if (SUCCEEDED(SHCreateItemFromParsingName(iconItemPath(a).c_str(), nullptr, IID_IShellItemImageFactory, factory.putVoid()))) {
    HBITMAP hbm = nullptr;
    if (SUCCEEDED(factory->GetImage(SIZE{px, px}, SIIGBF_ICONONLY | SIIGBF_BIGGERSIZEOK, &hbm)) && hbm) {
      // Wine's factory answers with a 1 × 1 picture: not an icon.
      BITMAP info{};
      bool sized = GetObjectW(hbm, sizeof info, &info) && info.bmWidth * 2 >= px && info.bmHeight * 2 >= px;
      win::ComPtr<IWICBitmap> bmp;
      HRESULT hr = sized ? wic->CreateBitmapFromHBITMAP(hbm, nullptr, WICBitmapUsePremultipliedAlpha, bmp.put()) : E_FAIL;
      DeleteObject(hbm);
      if (SUCCEEDED(hr)) {
        std::string png = encodePNG(wic.get(), bmp.get());
        if (!png.empty()) return png;
      }
    }
  }
  // Where the image factory gives nothing: the icon the shortcut names, else
  // its program's, else the file's own, by the older calls.
  if (a.kind == "packaged") return {};
  HICON hicon = nullptr;
  if (size_t comma = a.icon.rfind(','); comma != std::string::npos) {
    std::wstring file = win::wide(a.icon.substr(0, comma));
    wchar_t expanded[MAX_PATH * 2] = {};
    if (ExpandEnvironmentStringsW(file.c_str(), expanded, static_cast<DWORD>(std::size(expanded)))) file = expanded;
    int index = std::atoi(a.icon.c_str() + comma + 1);
    if (PrivateExtractIconsW(file.c_str(), index, px, px, &hicon, nullptr, 1, 0) != 1) hicon = nullptr;
  }
  for (const std::string& from : {a.target, a.source}) {
    if (hicon || from.empty()) continue;
    SHFILEINFOW info{};
    if (SHGetFileInfoW(win::wide(from).c_str(), 0, &info, sizeof info, SHGFI_ICON | (px > 16 ? SHGFI_LARGEICON : SHGFI_SMALLICON)))
      hicon = info.hIcon;
  }
  if (!hicon) return {};
  win::Owned<HICON, win::destroyIcon> icon(hicon);
  win::ComPtr<IWICBitmap> bmp;
  if (FAILED(wic->CreateBitmapFromHICON(icon.get(), bmp.put()))) return {};
  return encodePNG(wic.get(), bmp.get());
}

}  // namespace apps
