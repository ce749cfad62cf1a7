/*
 * Puts the floating ball on screen as a layered top-most popup that runs on its own thread.
 * startBall stores the link, starts that thread and waits for the window handle to be published.
 * From then on messages drive the work: ballProc feeds mouse and timer input to the click logic,
 * and carryOut turns the step it gets back into moves, settings, timers and form changes. Showing
 * is posted to the ball thread, which does the drawing, while hiding acts on the handle directly.
 */
#include <windows.h>
#include <dwmapi.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "host/config.h"
#include "host/guard.h"
#include "host/log.h"
#include "host/pump.h"
#include "host/win/scoped.h"
#include "tray/ball.h"
#include "tray/ball_logic.h"
#include "tray/ball_render.h"
#include "tray/thread.h"

namespace tray {

namespace {

constexpr UINT kMsgShowBall = 0x8003;
constexpr UINT_PTR kClickTimer = 2817;
constexpr DWORD kDwmCorner = 33, kDwmBorder = 34;

// Assigned in startBall before the ball thread is started, so that thread reads it without a lock.
BallLink gLink;
std::atomic<HWND> gWnd{nullptr};
int gSize = 56;
double gScale = 1.0;
// Touched only on the ball thread.
std::unique_ptr<BallClicks> gClicks;

int64_t monoMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string currentForm() { return gLink.form ? gLink.form() : std::string(); }

// The task captures the bare pointer, so form must outlive it; both callers pass string literals.
void openForm(const char* form) {
  if (!gLink.applyMode) return;
  auto apply = gLink.applyMode;
  guard::go("ballClick", [apply, form] { apply(form); });
}

std::array<int, 2> screenSize() {
  if (gLink.screen) return gLink.screen();
  return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

// The rendered pixels onto the layered window at (x, y). A bitmap that
// cannot be made leaves the ball as it was last drawn.
bool paint(HWND w, int x, int y) {
  // Asked again on each paint, so the palette follows the page's surface colour from one show to
  // the next.
  const bool light = ballLight(gLink.surface ? gLink.surface() : std::nullopt);
  std::vector<uint8_t> px = renderBall(gSize, gScale, light);
  if (px.empty()) return false;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = gSize;
  bi.bmiHeader.biHeight = -gSize;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  win::WindowDC screen(nullptr);
  if (!screen) return false;
  void* bits = nullptr;
  win::GdiObj<HBITMAP> bmp(CreateDIBSection(screen.get(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bmp || !bits) return false;
  // Rows of 32-bit pixels need no padding, so the two buffers have the same layout: at size 56
  // both hold 56 * 56 * 4 = 12544 bytes.
  std::memcpy(bits, px.data(), px.size());
  win::MemDC mem(CreateCompatibleDC(screen.get()));
  if (!mem) return false;
  // Declared last so that it is destroyed first, before the DC and the bitmap it refers to.
  win::Selection sel(mem.get(), bmp.get());
  POINT at{x, y}, origin{0, 0};
  SIZE size{gSize, gSize};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  return UpdateLayeredWindow(w, screen.get(), &at, &size, mem.get(), &origin, 0, &blend, ULW_ALPHA) != FALSE;
}

void show(HWND w) {
  // A show asked for before a later change of form must not bring the ball
  // back over the quick bar or the full window.
  if (currentForm() != "ball") {
    logLine("ball: show skipped in form %s", currentForm().c_str());
    return;
  }
  config::Settings s = config::snapshot();
  std::array<int, 2> wh = screenSize();
  Pt p = ballPlace(s.ballX, s.ballY, gSize, gScale, wh[0], wh[1]);
  paint(w, p.x, p.y);
  // Runs even when paint failed, so the ball still appears in place with its last pixels.
  // SWP_NOACTIVATE leaves the keyboard focus where it is.
  SetWindowPos(w, HWND_TOPMOST, p.x, p.y, gSize, gSize, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  // The form may have changed while this ran; its hide may have come first.
  if (currentForm() != "ball") ShowWindow(w, SW_HIDE);
}

// The order matters: the old timer is killed before a new one is armed, and the new place is in
// the settings before they are saved.
void carryOut(HWND w, const BallStep& st) {
  if (st.killTimer) KillTimer(w, kClickTimer);
  if (st.moveTo) {
    const Pt to = *st.moveTo;
    SetWindowPos(w, nullptr, to.x, to.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    config::modify([&](config::Settings& s) { s.ballX = to.x, s.ballY = to.y; });
  }
  if (st.save) {
    std::string err = config::saveConfig();
    if (!err.empty()) logLine("ball: place not saved: %s", err.c_str());
  }
  if (st.armTimerMs > 0) SetTimer(w, kClickTimer, static_cast<UINT>(st.armTimerMs), nullptr);
  if (st.openBar) {
    logLine("ball click single");
    openForm("bar");
  }
  if (st.openFull) {
    logLine("ball click double");
    openForm("full");
  }
}

Pt cursor() {
  POINT p{};
  GetCursorPos(&p);
  return {p.x, p.y};
}

LRESULT ballProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  BallClicks& clicks = *gClicks;
  switch (msg) {
    case WM_LBUTTONDOWN:
      carryOut(w, clicks.press(cursor(), monoMs()));
      // With the capture, moves and the release still arrive once the cursor has left the small
      // window.
      SetCapture(w);
      return 0;
    case WM_MOUSEMOVE: {
      if (!clicks.dragging()) return 0;
      RECT r{};
      GetWindowRect(w, &r);
      std::array<int, 2> wh = screenSize();
      BallStep st = clicks.move(cursor(), {r.left, r.top}, gSize, wh[0], wh[1], (wp & MK_LBUTTON) != 0);
      // A release we never saw ends the drag here.
      if (!clicks.dragging() && GetCapture() == w) ReleaseCapture();
      carryOut(w, st);
      return 0;
    }
    case WM_LBUTTONUP: {
      // Decided before the capture goes: its WM_CAPTURECHANGED would end the
      // drag first and the click would be lost.
      BallStep st = clicks.release(monoMs());
      ReleaseCapture();
      carryOut(w, st);
      return 0;
    }
    case WM_CAPTURECHANGED:
      // lp is the window gaining the capture, null on a plain release, so our own ReleaseCapture
      // also lands here while that call is still running.
      if (reinterpret_cast<HWND>(lp) != w) carryOut(w, clicks.captureLost());
      return 0;
    case WM_LBUTTONDBLCLK: carryOut(w, clicks.doubleClick()); return 0;
    case WM_TIMER:
      if (wp == kClickTimer) carryOut(w, clicks.timer());
      return 0;
    case WM_RBUTTONUP: postTray(kMsgMenu); return 0;
    case kMsgShowBall: show(w); return 0;
    default: return DefWindowProcW(w, msg, wp, lp);
  }
}

struct Ready {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
};

void ballThread(const std::shared_ptr<Ready>& ready) {
  auto signal = [&] {
    std::lock_guard<std::mutex> l(ready->m);
    ready->done = true;
    ready->cv.notify_all();
  };
  gScale = gLink.scale ? gLink.scale() : 1.0;
  gSize = ballSize(gScale);
  // Must exist before CreateWindowExW, which already sends messages to ballProc, and that
  // dereferences it.
  gClicks = std::make_unique<BallClicks>(static_cast<int>(GetDoubleClickTime()));
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // Without this style the second press would arrive as another WM_LBUTTONDOWN, not as
  // WM_LBUTTONDBLCLK.
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = guardedProc<ballProc>;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = L"DeskloomBallWnd";
  RegisterClassExW(&wc);
  HWND w = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, wc.lpszClassName, L"", WS_POPUP, 0, 0,
                           gSize, gSize, nullptr, nullptr, wc.hInstance, nullptr);
  if (!w) {
    logLine("ball: window not created");
    // Signalled on failure too, so startBall need not sit out its timeout; gWnd stays null and
    // later shows and hides do nothing.
    signal();
    return;
  }
  DWORD corner = 1, border = 0xFFFFFFFE;  // square corners, no border: the pixels are the shape
  DwmSetWindowAttribute(w, kDwmCorner, &corner, sizeof corner);
  DwmSetWindowAttribute(w, kDwmBorder, &border, sizeof border);
  gWnd = w;
  logLine("ball: started (%dpx, double click %dms)", gSize, gClicks->clickWaitMs());
  signal();
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) pump(msg);
}

}  // namespace

void startBall(BallLink link) {
  gLink = std::move(link);
  // Shared because startBall may stop waiting after 5 seconds while the thread still has to
  // signal.
  auto ready = std::make_shared<Ready>();
  guard::go("ball", [ready] { ballThread(ready); });
  std::unique_lock<std::mutex> l(ready->m);
  ready->cv.wait_for(l, std::chrono::seconds(5), [&] { return ready->done; });
}

void showBall() {
  if (HWND w = gWnd) PostMessageW(w, kMsgShowBall, 0, 0);
}

void hideBallNow() {
  // A show still queued at this point is handled later, and show() then checks the form again.
  if (HWND w = gWnd) ShowWindow(w, SW_HIDE);
}

std::uintptr_t ballWindow() { return reinterpret_cast<std::uintptr_t>(gWnd.load()); }

int doubleClickMs() { return static_cast<int>(GetDoubleClickTime()); }

}  // namespace tray
