// Reads shortcuts back for the Wine tier: `lnkread <file.lnk>` prints one JSON
// line with the target (through the item-id list, which keeps non-ASCII
// names), working folder, description, icon and arguments; `lnkread
// --folders` prints the shell's Desktop, Programs and roaming AppData folders;
// `lnkread --write <file.lnk> <target> <arguments> <working folder>` makes one.
#include <windows.h>
#include <initguid.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

#include "tests/standin/jsonline.h"


static std::string folder(REFKNOWNFOLDERID id) {
  wchar_t* p = nullptr;
  // A failed lookup still yields a valid JSON value, the empty string.
  std::string out = "\"\"";
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &p)) && p) out = json(p);
  CoTaskMemFree(p);
  return out;
}

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::string line;
  if (std::wstring(argv[1]) == L"--write" && argc == 6) {
    IShellLinkW* sl = nullptr;
    IPersistFile* pf = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&sl))) ||
        FAILED(sl->SetPath(argv[3])) || FAILED(sl->SetArguments(argv[4])) || FAILED(sl->SetWorkingDirectory(argv[5])) ||
        FAILED(sl->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&pf))) || FAILED(pf->Save(argv[2], TRUE)))
      return 3;
    pf->Release();
    sl->Release();
    return 0;
  }
  if (std::wstring(argv[1]) == L"--folders") {
    line = "{\"desktop\":" + folder(FOLDERID_Desktop) + ",\"programs\":" + folder(FOLDERID_Programs) +
           ",\"appdata\":" + folder(FOLDERID_RoamingAppData) + ",\"temp\":";
    wchar_t tmp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, tmp);
    line += json(tmp) + "}";
  } else {
    IShellLinkW* sl = nullptr;
    IPersistFile* pf = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&sl))) ||
        FAILED(sl->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&pf))) ||
        FAILED(pf->Load(argv[1], STGM_READ)))
      return 3;
    wchar_t target[MAX_PATH] = {}, dir[MAX_PATH] = {}, desc[1024] = {}, icon[MAX_PATH] = {}, args[1024] = {};
    PIDLIST_ABSOLUTE ids = nullptr;
    if (SUCCEEDED(sl->GetIDList(&ids)) && ids) SHGetPathFromIDListW(ids, target);
    CoTaskMemFree(ids);
    sl->GetWorkingDirectory(dir, MAX_PATH);
    sl->GetDescription(desc, 1024);
    int index = -1;
    sl->GetIconLocation(icon, MAX_PATH, &index);
    sl->GetArguments(args, 1024);
    line = "{\"target\":" + json(target) + ",\"workdir\":" + json(dir) + ",\"description\":" + json(desc) +
           ",\"icon\":" + json(icon) + ",\"iconIndex\":" + std::to_string(index) + ",\"arguments\":" + json(args) + "}";
    pf->Release();
    sl->Release();
  }
  line += "\n";
  DWORD n = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &n, nullptr);
  return 0;
}
