/*
 * Shows the installer window and the message boxes around an uninstall. runInstallerGUI records
 * where this copy's data lies, then runs the window on a thread of its own and waits for it; the
 * controls and the outcome are kept in gInst. Pressing the install button checks the folder,
 * points the program's directories at it, installs, and finally carries data over if that was
 * ticked. A failure up to and including the install leaves the window open for another try, while
 * success, cancelling and closing all end the message loop.
 */
#include <windows.h>
#include <shlobj.h>

#include <cmath>
#include <thread>

#include "forms/geometry.h"
#include "host/appinfo.h"
#include "host/console.h"
#include "host/fs.h"
#include "host/guard.h"
#include "host/home.h"
#include "host/process_win.h"
#include "host/pump.h"
#include "host/text.h"
#include "host/win/scoped.h"
#include "host/win/wstr.h"
#include "setup/install.h"
#include "setup/installer.h"

namespace setup {

namespace {

constexpr wchar_t kClass[] = L"CorvalinInstallerWnd";
constexpr wchar_t kTitle[] = L"安装 Corvalin";
// Control ids, which WM_COMMAND hands back in the low word of wParam. Labels use 0, as nothing
// needs to tell them apart.
enum : int { kEdit = 101, kBrowse = 102, kDesktop = 103, kStartMenu = 104, kInstall = 105, kCancel = 106, kCarry = 107 };

// Window state; the window lives on one thread only.
struct Installer {
  HWND wnd = nullptr;
  HWND edit = nullptr;
  HWND desktop = nullptr;
  HWND startMenu = nullptr;
  HWND carry = nullptr;     // only when this copy holds data
  // The data directory of the running copy, set before the window thread starts and only read
  // there.
  std::string carryFrom;
  // Made before the controls, which are given it as they are created, and deleted after the
  // message loop.
  HFONT font = nullptr;
  // Set once doInstall has succeeded; runWindow reads it after the loop to tell an install from a
  // cancel.
  bool installed = false;
};
Installer gInst;

// Converts a length designed for 96 dpi to the current scale, rounded to the nearest pixel: at a
// scale of 1.5, px(26) is 39.
int px(int at96) { return static_cast<int>(std::lround(at96 * geom::sizes().scale)); }

// The buffer has one more place than the text because WM_GETTEXT also writes a terminating null.
// The count it returns leaves the null out, so the resize drops it: seven characters need a buffer
// of eight and come back as seven.
std::wstring instText(HWND control) {
  int n = static_cast<int>(SendMessageW(control, WM_GETTEXTLENGTH, 0, 0));
  std::wstring buf(static_cast<size_t>(n) + 1, L'\0');
  int got = static_cast<int>(SendMessageW(control, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data())));
  buf.resize(static_cast<size_t>(got < 0 ? 0 : got));
  return buf;
}

// Position and size are in 96 dpi units and scaled here. gInst.wnd must exist already, and the
// font too, or the control keeps the system's default one.
HWND instCtl(const wchar_t* cls, const std::wstring& text, DWORD style, int x, int y, int w, int h, int id) {
  HWND c = CreateWindowExW(0, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, px(x), px(y), px(w), px(h), gInst.wnd,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  if (c && gInst.font) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(gInst.font), TRUE);
  return c;
}

void instBrowse() {
  // The newer dialog style requested below needs COM initialised on this thread.
  win::ComApartment com;
  wchar_t display[260] = {};
  BROWSEINFOW bi{};
  bi.hwndOwner = gInst.wnd;
  bi.pszDisplayName = display;
  bi.lpszTitle = L"选择安装目录";
  bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&bi);
  // Null means the user cancelled; the path in the edit field stays as it was.
  if (!list) return;
  wchar_t path[260] = {};
  // Some shell items have no file system path; then the field is left unchanged. The item list
  // belongs to the caller and is freed either way.
  if (SHGetPathFromIDListW(list, path)) SetWindowTextW(gInst.edit, path);
  CoTaskMemFree(list);
}

void failBox(const std::string& text) {
  MessageBoxW(gInst.wnd, win::wide(text).c_str(), kTitle, MB_ICONERROR);
}

// Every early return leaves the window open with its entries, so the user can correct the folder
// and press the button again.
void instDoInstall() {
  std::string path(text::trimSpace(win::utf8(instText(gInst.edit))));
  if (path.empty()) {
    MessageBoxW(gInst.wnd, L"请填写安装路径。", kTitle, MB_ICONERROR);
    return;
  }
  // Cleaned before the check, so the folder that is judged is the very one that is installed into.
  path = fsx::clean(path);
  if (std::string why = installDirProblem(path, home::legacyHome(), reservedFolders(), true); !why.empty()) {
    failBox("安装失败: " + why);
    return;
  }
  // The chosen folder is also where the installed copy keeps its data, as
  // with --dir: its settings name the folder, and it finds itself installed.
  app::setInstallDir(path);
  // Both directories must be set before doInstall, which is given only the shortcut choices.
  // gInst.carryFrom was recorded earlier, so it still names the old data directory.
  app::setDataDir(path);
  bool desktop = SendMessageW(gInst.desktop, BM_GETCHECK, 0, 0) == BST_CHECKED;
  bool startMenu = SendMessageW(gInst.startMenu, BM_GETCHECK, 0, 0) == BST_CHECKED;
  if (std::string err = doInstall(desktop, startMenu); !err.empty()) {
    failBox("安装失败: " + err);
    return;
  }
  // Set before the data is carried: trouble there brings a warning, but the program is installed
  // and is reported as such.
  gInst.installed = true;
  // The check box exists only when there was data to offer. Without it carry is false, and
  // finishInstall gets an empty source.
  bool carry = gInst.carry && SendMessageW(gInst.carry, BM_GETCHECK, 0, 0) == BST_CHECKED;
  // A running host, portable or installed, quits; the data is copied once it has.
  if (std::string said = finishInstall(carry ? gInst.carryFrom : ""); !said.empty())
    MessageBoxW(gInst.wnd, win::wide(said).c_str(), kTitle, MB_ICONWARNING);
  PostQuitMessage(0);
}

LRESULT CALLBACK installerWndProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case kBrowse:
          instBrowse();
          return 0;
        case kInstall:
          instDoInstall();
          return 0;
        case kCancel:
          PostQuitMessage(0);
          return 0;
      }
      // Other commands, such as the edit field's change notices, go on to the default handling.
      break;
    case WM_CTLCOLORSTATIC: {
      // Labels and check boxes on the window's own white, not grey boxes.
      HDC dc = reinterpret_cast<HDC>(wp);
      // The background colour fills behind the letters, the returned brush the rest of the
      // control, so both must be white. A stock brush is not to be deleted.
      SetBkColor(dc, RGB(255, 255, 255));
      return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    }
    case WM_CLOSE:
    case WM_DESTROY:
      // Closing ends the message loop just as the cancel button does; WM_CLOSE is not passed on,
      // so the default handler does not destroy the window here.
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

void runWindow() {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = guardedProc<installerWndProc>;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = kClass;
  RegisterClassExW(&wc);

  const DWORD style = WS_VISIBLE | WS_CAPTION | WS_SYSMENU;
  RECT r{0, 0, px(480), px(300)};
  // The layout below assumes a client area of 480 by 300 units. This enlarges the rectangle by the
  // caption and borders; without it they would be taken from that area and crowd the lowest
  // buttons.
  AdjustWindowRect(&r, WS_CAPTION | WS_SYSMENU, FALSE);
  int w = r.right - r.left, h = r.bottom - r.top;
  int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
  gInst.wnd = CreateWindowExW(0, kClass, kTitle, style, x, y, w, h, nullptr, nullptr, inst, nullptr);
  if (!gInst.wnd) return;

  // A negative height asks for the height of the characters rather than of the whole line cell: at
  // a scale of 1.5 it is -21.
  gInst.font = CreateFontW(-px(14), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0,
                           L"Microsoft YaHei UI");
  instCtl(L"STATIC", L"安装路径", 0, 20, 16, 200, 20, 0);
  gInst.edit = instCtl(L"EDIT", win::wide(app::paths().installDir), WS_BORDER | ES_AUTOHSCROLL, 20, 38, 348, 26, kEdit);
  instCtl(L"BUTTON", L"浏览…", BS_PUSHBUTTON, 376, 37, 84, 28, kBrowse);
  instCtl(L"STATIC", L"快捷方式", 0, 20, 82, 200, 20, 0);
  gInst.desktop = instCtl(L"BUTTON", L"创建桌面快捷方式", BS_AUTOCHECKBOX, 20, 104, 240, 22, kDesktop);
  gInst.startMenu = instCtl(L"BUTTON", L"创建开始菜单快捷方式", BS_AUTOCHECKBOX, 20, 130, 260, 22, kStartMenu);
  instCtl(L"STATIC", L"工作数据与程序同目录存放（便于整机备份 / 取证）；卸载时数据暂存本机应用目录，重装自动迁回。", 0, 20,
          164, 440, 40, 0);
  // gInst.carry stays null when there is nothing to offer, which instDoInstall relies on.
  if (offerCarry(gInst.carryFrom)) {
    gInst.carry = instCtl(L"BUTTON", L"带上这份副本的数据（任务、笔记、设置与备份）", BS_AUTOCHECKBOX, 20, 212, 440, 22, kCarry);
    SendMessageW(gInst.carry, BM_SETCHECK, BST_CHECKED, 0);
  }
  instCtl(L"BUTTON", L"安装", BS_DEFPUSHBUTTON, 270, 254, 90, 32, kInstall);
  instCtl(L"BUTTON", L"取消", BS_PUSHBUTTON, 370, 254, 90, 32, kCancel);
  SendMessageW(gInst.desktop, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(gInst.startMenu, BM_SETCHECK, BST_CHECKED, 0);

  ShowWindow(gInst.wnd, SW_SHOW);
  SetForegroundWindow(gInst.wnd);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) pump(m);
  if (gInst.font) DeleteObject(gInst.font);
  // Printed only after a completed install. programPath() follows the folder chosen in the window,
  // not the one first offered.
  if (gInst.installed) console::out("已安装到: " + programPath());
}

}  // namespace

bool confirmUninstall(const std::string& dataKeptIn) {
  std::string text = "确定要卸载 Corvalin 吗？您的数据会保留在 " + dataKeptIn + " ，重新安装后自动迁回。";
  // Only the OK button counts as consent; cancelling, closing the box or a box that could not be
  // shown all mean no.
  return MessageBoxW(nullptr, win::wide(text).c_str(), L"卸载 Corvalin",
                     MB_OKCANCEL | MB_ICONQUESTION | MB_SETFOREGROUND) == IDOK;
}

void tellUninstall(const std::string& text, bool failed) {
  MessageBoxW(nullptr, win::wide(text).c_str(), L"卸载 Corvalin",
              (failed ? MB_ICONERROR : MB_ICONINFORMATION) | MB_OK | MB_SETFOREGROUND);
}

void runInstallerGUI(const std::string& dataFrom) {
  gInst.carryFrom = dataFrom;
  // PostQuitMessage acts on the queue of the thread that calls it, so ending this window does not
  // end a message loop of the caller. The join holds the caller until the window is done.
  std::thread t([] { guard::run("installer", runWindow); });
  t.join();
}

}  // namespace setup
