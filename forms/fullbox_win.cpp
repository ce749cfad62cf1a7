#include "forms/fullbox_win.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "forms/barbox_win.h"
#include "forms/browserwin_win.h"
#include "forms/colors.h"
#include "forms/cover_win.h"
#include "forms/fullbox_layout.h"
#include "forms/geometry.h"
#include "forms/keeper.h"
#include "forms/metrics.h"
#include "forms/mode.h"
#include "forms/reveal_win.h"
#include "host/config.h"
#include "host/guard.h"
#include "host/log.h"
#include "host/pump.h"
#include "tray/icons.h"

namespace fullwin {

using namespace browserwin;

namespace {

constexpr wchar_t kTitle[] = L"Corvalin \u00b7 \u4e2a\u4eba\u5de5\u4f5c\u53f0";
// SWP_ASYNCWINDOWPOS posts the request when another thread owns the window, so the caller doesn't
// wait for the browser; the window's rectangle may therefore still be the old one right after the
// call.
constexpr UINT kAsync = SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS;

std::atomic<HWND> gBox{nullptr};
std::atomic<HWND> gEdge{nullptr};
HICON gIcon = nullptr;  // lives as long as the process
std::atomic<bool> gActive{false};
// Admits one reassert pass at a time; a call that gets no turn returns, and detachFullBox waits
// here for a running pass.
keeper::OnePass gReasserting;
// The last insets measured against a render child, kept for layouts made while there is none.
std::atomic<int> gInLeft{0}, gInTop{0}, gInRight{0}, gInBottom{0};
// Nanosecond times on the nowNanos clock: the first is a deadline, the other three say when a
// rate-limited repair last ran.
std::atomic<int64_t> gBurstUntil{0}, gLastD3D{0}, gLastDwm{0}, gLastSilentReload{0};
// Passes in a row, outside a burst, that found the page silent; back to 0 once it reports or a
// reload is posted.
std::atomic<int> gSilence{0};

// The edge placement cache: what the edge was last placed for.
std::mutex gEdgeLock;
// w and g are the edge window's size, ox and oy the box's client origin on screen.
struct EdgeKey {
  int w = 0, g = 0, ox = 0, oy = 0;
  bool operator==(const EdgeKey&) const = default;
};
EdgeKey gEdgeAt;

keeper::Guard gGuard;  // started and stopped under the mode lock

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
double scale() { return geom::sizes().scale; }

geom::Rect windowRect(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return {r.left, r.top, r.right, r.bottom};
}

struct Client {
  int w = 0, h = 0, ox = 0, oy = 0;
};
Client clientOf(HWND box) {
  RECT r{};
  GetClientRect(box, &r);
  POINT o{0, 0};
  ClientToScreen(box, &o);
  // A client rectangle starts at 0,0, so its right and bottom are the size.
  return {r.right, r.bottom, o.x, o.y};
}

COLORREF sideColour() {
  colors::RGB s = colors::frame().side;
  return RGB(s.r, s.g, s.b);
}

void fillSide(HWND w, HDC dc) {
  RECT r{};
  GetClientRect(w, &r);
  HBRUSH b = CreateSolidBrush(sideColour());
  FillRect(dc, &r, b);
  DeleteObject(b);
}

// The browser's children, remembered: the window search holds its lock while
// it sends to our windows, so the tray thread must not wait for that lock.
std::atomic<HWND> gRender{nullptr}, gD3D{nullptr};
HWND cachedChild(std::atomic<HWND>& cache, HWND w, HWND (*find)(HWND)) {
  HWND c = cache;
  // A remembered handle counts only while it still exists and still lies inside w, since the
  // browser can replace its child and Windows can reuse handles. Otherwise find runs again and its
  // answer is stored, even when null.
  if (c && IsWindow(c) && IsChild(w, c)) return c;
  c = find(w);
  cache = c;
  return c;
}
HWND render(HWND w) { return cachedChild(gRender, w, renderChild); }
HWND d3d(HWND w) { return cachedChild(gD3D, w, d3dChild); }

void focusPage(HWND w) { focusChild(render(w)); }

// Calls on the browser's windows may wait on its thread: the tray thread hands
// them to a task, so a hung browser never stops the tray, hotkey and boxes.
std::atomic<bool> gSyncQueued{false};
void queueSync() {
  // One waiting task is enough for a whole run of WM_SIZE messages, because it reads the box's
  // size only when it runs.
  if (gSyncQueued.exchange(true)) return;
  guard::go("fullBoxSync", [] {
    // Lowered before the work, so a size change that arrives during the sync queues another run
    // instead of being lost.
    gSyncQueued = false;
    if (HWND b = browserHWND(); gActive && b) syncFullChild(b);
  });
}

void clearEdgeCache() {
  std::lock_guard<std::mutex> l(gEdgeLock);
  // contentHeight is at least 40, so no real placement has g = 0 and the next positionFullEdge
  // places the edge even if nothing moved.
  gEdgeAt = {};
}

// Rows of `w` that lie at or above screen row y, once w's top is at `top`.
void clipTop(HWND w, int y, int top, int width, int height) {
  int k = fullbox::clipTopRows(y, top);
  if (k <= 0) {
    // A region from an earlier layout has to go, or the window would stay cut at the old row.
    SetWindowRgn(w, nullptr, TRUE);
    return;
  }
  HRGN rgn = CreateRectRgn(0, k, width, height);
  if (rgn && !SetWindowRgn(w, rgn, TRUE)) DeleteObject(rgn);  // the system owns it once set
}

void paintCaption(HWND box) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(box, &ps);
  RECT cr{};
  GetClientRect(box, &cr);
  const fullbox::Caption c = fullbox::captionLayout(cr.right, scale(), IsZoomed(box));
  RECT band{c.band.left, c.band.top, c.band.right, c.band.bottom};
  HBRUSH b = CreateSolidBrush(sideColour());
  FillRect(dc, &band, b);
  DeleteObject(b);
  SetBkMode(dc, TRANSPARENT);
  const colors::RGB side = colors::frame().side;
  const uint32_t text = fullbox::captionTextColour(side.r, side.g, side.b);
  // text is 0xRRGGBB while a COLORREF holds red in its lowest byte, so the channels are taken
  // apart and put together again.
  SetTextColor(dc, RGB(text >> 16, (text >> 8) & 0xFF, text & 0xFF));
  if (gIcon) DrawIconEx(dc, c.icon.left, c.icon.top, gIcon, c.icon.width(), c.icon.height(), 0, nullptr, DI_NORMAL);
  auto font = [](int height, const wchar_t* face) {
    return CreateFontW(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
  };
  if (HFONT f = font(c.titleFont, L"Microsoft YaHei UI")) {
    HGDIOBJ old = SelectObject(dc, f);
    RECT t{c.title.left, c.title.top, c.title.right, c.title.bottom};
    DrawTextW(dc, kTitle, -1, &t, DT_SINGLELINE | DT_VCENTER);
    // A font still selected into a device context can't be deleted properly, so the old one goes
    // back first.
    SelectObject(dc, old);
    DeleteObject(f);
  }
  if (HFONT f = font(c.glyphFont, L"Segoe MDL2 Assets")) {
    HGDIOBJ old = SelectObject(dc, f);
    for (int i = 0; i < 3; ++i) {
      RECT g{c.buttons[i].left, c.buttons[i].top, c.buttons[i].right, c.buttons[i].bottom};
      wchar_t glyph = static_cast<wchar_t>(c.glyphs[i]);
      DrawTextW(dc, &glyph, 1, &g, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    SelectObject(dc, old);
    DeleteObject(f);
  }
  EndPaint(box, &ps);
}

fullbox::Hit hitOf(HWND w, LPARAM lp) {
  geom::Rect r = windowRect(w);
  // LOWORD and HIWORD are unsigned; the cast keeps coordinates negative on monitors left of or
  // above the primary one.
  int x = static_cast<int16_t>(LOWORD(lp)) - r.left, y = static_cast<int16_t>(HIWORD(lp)) - r.top;
  return w == gBox.load() ? fullbox::boxHit(x, y, r.width(), r.height(), scale())
                          : fullbox::edgeHit(x, y, r.width(), r.height(), scale());
}

void toggleMax(HWND box) {
  if (IsZoomed(box)) {
    ShowWindow(box, SW_RESTORE);
    return;
  }
  ShowWindow(box, SW_MAXIMIZE);
  // The maximised box leaves the taskbar in view.
  RECT wa{};
  // The box still counts as maximised after this move, so IsZoomed goes on choosing the restore
  // glyph and the restore branch above.
  if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &wa, 0) && wa.right > wa.left && wa.bottom > wa.top)
    SetWindowPos(box, nullptr, wa.left, wa.top, wa.right - wa.left, wa.bottom - wa.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Closing the full window never ends the application: it becomes the ball
// (or hides, where the user allowed closing).
void closeBox() {
  mode::Form next = config::CloseAllowed() ? mode::Form::Hidden : mode::Form::Ball;
  guard::go("fullBoxClose", [next] { mode::applyMode(next); });
}

// With no system caption, the box answers WM_NCHITTEST from hitOf, and the system hands that code
// back as wp in WM_NCLBUTTONDOWN. The three button codes are acted on there; caption and border
// codes go to DefWindowProcW, which runs the move or resize loop.
LRESULT boxProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SIZE:
      if (gActive) queueSync();
      // Title and buttons are placed from the right end, so a new width changes the whole band.
      InvalidateRect(w, nullptr, TRUE);
      return 0;
    case WM_MOVE:
      // The edge is a window of its own: it follows at once, not a keeper pass later.
      if (gActive) positionFullEdge();
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wp) != WA_INACTIVE)
        guard::go("fullBoxFocus", [] {
          if (HWND b = browserHWND()) focusPage(b);
        });
      return 0;
    case WM_NCLBUTTONUP: return 0;
    case WM_PAINT: paintCaption(w); return 0;
    // Returning 1 tells the system that the background is done.
    case WM_ERASEBKGND: fillSide(w, reinterpret_cast<HDC>(wp)); return 1;
    case WM_NCHITTEST: return hitOf(w, lp);
    case WM_NCLBUTTONDOWN:
      // The caption buttons act on the press.
      switch (wp) {
        case HTMINBUTTON: ShowWindow(w, SW_MINIMIZE); return 0;
        case HTMAXBUTTON: toggleMax(w); return 0;
        case HTCLOSE: closeBox(); return 0;
        default: return DefWindowProcW(w, msg, wp, lp);
      }
    case WM_CLOSE: closeBox(); return 0;
    case WM_SYSCOMMAND:
      // The system uses the low four bits of wp itself, so they are masked off before comparing.
      switch (wp & 0xFFF0) {
        case SC_MINIMIZE: ShowWindow(w, SW_MINIMIZE); return 0;
        // Goes through toggleMax so that a maximise from the system menu is also fitted to the
        // work area.
        case SC_MAXIMIZE: toggleMax(w); return 0;
        case SC_CLOSE: closeBox(); return 0;
        case SC_RESTORE: ShowWindow(w, SW_RESTORE); return 0;
        default: return DefWindowProcW(w, msg, wp, lp);
      }
    case kMsgReload:
      // reassertFullBox posts this with the browser window in wp. The foreground is checked again
      // on arrival, because the user may have switched away since; then nothing is reloaded.
      if (GetForegroundWindow() == w) {
        HWND b = reinterpret_cast<HWND>(wp);
        guard::go("fullBoxReload", [b] { reloadWeb(b); });
      }
      return 0;
    default: return DefWindowProcW(w, msg, wp, lp);
  }
}

LRESULT edgeProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Nothing is drawn here, the colour comes from WM_ERASEBKGND, but without this pair the area
      // would stay invalid and WM_PAINT would keep coming.
      BeginPaint(w, &ps);
      EndPaint(w, &ps);
      return 0;
    }
    case WM_ERASEBKGND: fillSide(w, reinterpret_cast<HDC>(wp)); return 1;
    case WM_NCHITTEST: return hitOf(w, lp);
    // A press on a strip resizes the box; the box stays the active window.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_NCLBUTTONDOWN:
      // The hit code is passed on as if the box itself had been pressed, so the resize loop works
      // on the box and not on the edge window.
      if (HWND box = gBox) SendMessageW(box, WM_NCLBUTTONDOWN, wp, lp);
      return 0;
    default: return DefWindowProcW(w, msg, wp, lp);
  }
}

void createFullEdge() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = guardedProc<edgeProc>;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"DeskloomFullEdge";
  RegisterClassExW(&wc);
  // Owned by the box, so it always lies above the browser window the box holds.
  HWND e = CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, gBox.load(), nullptr,
                           wc.hInstance, nullptr);
  if (e) gEdge = e;
}

void restyleChild(HWND w) {
  setStyle(w, childStyle());
}

void dwmSquare(HWND w) {
  dwmInt(w, kDwmBorder, kBorderNone);
  dwmInt(w, kDwmCorner, kCornerSquare);
}

void fullBoxBurst() {
  // Set before the passes start, because reassertFullBox reads it: for these 600 ms it leaves out
  // the silence check and sets the borders on every completed pass.
  gBurstUntil = nowNanos() + 600'000'000;
  keeper::burst([] { return gActive && gBox; }, reassertFullBox);
}

void startFullBoxGuard() {
  gGuard.start("fullBoxGuard", std::chrono::milliseconds(400), [] {
    if (gActive && gBox) reassertFullBox();
  });
}

void stopFullBoxGuard() { gGuard.stop(); }

// A browser window found outside the box while the full window is shown:
// back in, and revealed under the cover like an entry.
void reattach(HWND w, HWND box) {
  logLine("full box: child identity changed, re-attach");
  barbox::attachOwned(w, box);
  // syncFullChild ends in positionFullEdge, which would otherwise find the same placement and not
  // raise the edge above the newly attached window.
  clearEdgeCache();
  syncFullChild(w);
  ShowWindowAsync(w, SW_SHOW);
  geom::Rect r = windowRect(box);
  coverwin::startCoverHold(r);
  // On a task of its own, so the running pass can give up its turn without waiting for the reveal;
  // detachFullBox may be waiting for that turn.
  guard::go("reattachReveal", [w, r] {
    revealwin::finishReveal(w, r, nowNanos(), metrics::paintSeq());
  });
}

}  // namespace

void createFullBox() {
  std::vector<uint8_t> img = tray::markDIB(32);
  gIcon = CreateIconFromResourceEx(img.data(), static_cast<DWORD>(img.size()), TRUE, 0x00030000, 0, 0, 0);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = guardedProc<boxProc>;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hIcon = gIcon;
  wc.lpszClassName = L"DeskloomFullBox";
  RegisterClassExW(&wc);
  // WS_CLIPCHILDREN keeps the box's fills from painting over the browser window it will hold, and
  // WS_EX_APPWINDOW gives the frameless popup a taskbar button.
  HWND b = CreateWindowExW(WS_EX_APPWINDOW, wc.lpszClassName, kTitle,
                           WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0, 0, 10, 10,
                           nullptr, nullptr, wc.hInstance, nullptr);
  if (!b) {
    logLine("full box: window not created");
    return;
  }
  dwmInt(b, kDwmCorner, kCornerSquare);
  dwmInt(b, kDwmBorder, kBorderNone);
  // Has to be set before createFullEdge, which takes gBox as the edge's owner.
  gBox = b;
  createFullEdge();
}

HWND boxWindow() { return gBox; }
HWND edgeWindow() { return gEdge; }
bool active() { return gActive; }

bool isFullBox(HWND w) {
  if (!w) return false;
  if (w == gBox.load()) return true;
  // The class name also recognises a box that isn't the one in gBox, such as another process's.
  wchar_t cls[65] = {};
  GetClassNameW(w, cls, 65);
  return std::wstring_view(cls) == L"DeskloomFullBox";
}

void syncFullChild(HWND w) {
  HWND box = gBox;
  // Never lays out a window the box does not hold: a parked one would land on screen.
  if (!box || !w || GetParent(w) != box) return;
  const double s = scale();
  const Client c = clientOf(box);
  const int cap = fullbox::metricsFor(s).caption;
  fullbox::Insets in;
  if (HWND rc = render(w)) {
    in = fullbox::measureInsets(windowRect(w), windowRect(rc));
    gInLeft = in.left, gInTop = in.top, gInRight = in.right, gInBottom = in.bottom;
  } else {
    in = fullbox::fallbackInsets({gInLeft, gInTop, gInRight, gInBottom}, s);
  }
  const geom::Rect r = fullbox::childRect(c.w, c.h, in, s);
  SetWindowPos(w, nullptr, r.left, r.top, r.width(), r.height(), kAsync);
  // Where the window will be: the move above lands later.
  const int top = c.oy + r.top;
  clipTop(w, c.oy + cap, top, r.width(), r.height());
  if (HWND dc = d3d(w)) {
    // As wide as the content but as tall as w, so its rows line up with w's and the same clip row
    // fits both.
    SetWindowPos(dc, nullptr, 0, 0, c.w, r.height(), kAsync);
    clipTop(dc, c.oy + cap, top, c.w, r.height());
  }
  positionFullEdge();
}

// Judges by where the render child really is, not by what was asked for. Without a child the
// answer is false, so reassert passes keep laying out until there is one.
bool fullChildSettled(HWND w) {
  HWND box = gBox, rc = render(w);
  if (!box || !rc) return false;
  const Client c = clientOf(box);
  return fullbox::childSettled(windowRect(rc), c.ox, c.oy, c.w, c.h, scale());
}

void alignD3D(HWND w) {
  HWND dc = d3d(w), rc = render(w);
  if (!dc || !rc) return;
  const geom::Rect b = windowRect(w), r = windowRect(rc), d = windowRect(dc);
  const int li = r.left - b.left, ri = b.right - r.right;
  // Rectangles that don't fit together, with side insets outside 0 to 200 or tiny sizes, give no
  // usable target, so the child is left as it is.
  if (li < 0 || li > 200 || ri < 0 || ri > 200 || r.width() < 40 || b.height() < 40) return;
  // A difference of up to 3 pixels either way counts as aligned: 100 against 103 passes, 100
  // against 104 doesn't.
  auto close3 = [](int a, int z) { return a - z <= 3 && z - a <= 3; };
  if (close3(d.left, r.left) && close3(d.right, r.right) && close3(d.top, b.top) && close3(d.bottom, b.bottom)) return;
  int64_t now = nowNanos();
  // The move below lands later, so a check soon after it may still see the old place; the 150 ms
  // gap keeps it from being sent again and again.
  if (now - gLastD3D < 150'000'000) return;
  gLastD3D = now;
  SetWindowPos(dc, nullptr, 0, 0, r.width(), b.height(), kAsync);
  clipTop(dc, r.top, b.top, r.width(), b.height());
  logLine("d3d realign: %d,%d %dx%d -> %d,%d %dx%d", d.left, d.top, d.width(), d.height(), r.left, b.top, r.width(),
          b.height());
}

void positionFullEdge() {
  HWND box = gBox, edge = gEdge;
  if (!box || !edge || !gActive) return;
  const double s = scale();
  const Client c = clientOf(box);
  const fullbox::Edge e = fullbox::edgeLayout(c.ox, c.oy, c.w, c.h, s);
  {
    // Only the cache is under the lock: the window calls below may wait on
    // the tray thread, which takes this lock itself.
    std::lock_guard<std::mutex> l(gEdgeLock);
    EdgeKey k{c.w, e.rect.height(), c.ox, c.oy};
    // A pass that finds nothing moved ends here, without raising the edge or building its region
    // again.
    if (k == gEdgeAt) return;
    // Stored before the window calls, so another thread arriving with the same key returns instead
    // of placing the edge a second time.
    gEdgeAt = k;
  }
  SetWindowPos(edge, HWND_TOP, e.rect.left, e.rect.top, e.rect.width(), e.rect.height(),
               SWP_NOACTIVATE | SWP_SHOWWINDOW);
  const int M = fullbox::metricsFor(s).border, W = e.rect.width(), g = e.rect.height();
  HRGN all = CreateRectRgn(0, 0, W, g);
  // Taking this away leaves a U that is open at the top: with M = 4 and an 800×570 edge it spans 4
  // to 796 across and 0 to 566 down.
  HRGN inner = CreateRectRgn(M, 0, W - M, g - M);
  // CombineRgn needs an existing region to write into, hence the empty one.
  HRGN strips = CreateRectRgn(0, 0, 0, 0);
  if (all && inner && strips && CombineRgn(strips, all, inner, RGN_DIFF) != ERROR && SetWindowRgn(edge, strips, TRUE))
    strips = nullptr;  // the system's now
  if (strips) DeleteObject(strips);
  if (all) DeleteObject(all);
  if (inner) DeleteObject(inner);
}

void applyFullBox(HWND w, int x, int y, int width, int height) {
  HWND box = gBox;
  if (!box) return;
  // A minimised window has no usable client area, and syncFullChild takes the page's size from it.
  if (IsIconic(box)) ShowWindow(box, SW_RESTORE);
  if (GetParent(w) != box) {
    barbox::attachOwned(w, box);
    // Stays hidden only until the next placement: the cleared cache makes positionFullEdge go
    // through, and that shows it again.
    if (HWND e = gEdge) ShowWindow(e, SW_HIDE);
    clearEdgeCache();
  }
  // The box gets its size before it is shown, since syncFullChild reads the client area; the
  // second call with the same rectangle then makes it visible.
  SetWindowPos(box, HWND_NOTOPMOST, x, y, width, height, SWP_NOACTIVATE);
  // Raised before the layout, because positionFullEdge does nothing while it is false.
  gActive = true;
  syncFullChild(w);
  ShowWindowAsync(w, SW_SHOW);
  SetWindowPos(box, HWND_NOTOPMOST, x, y, width, height, SWP_SHOWWINDOW | SWP_NOACTIVATE);
  guard::go("fullBoxBurst", fullBoxBurst);
  startFullBoxGuard();
  foreground(box);
  focusWeb(w);
  restyleChild(w);
  // A new window style can change the insets around the render child, so they are measured and
  // applied once more.
  syncFullChild(w);
  dwmSquare(w);
  InvalidateRect(box, nullptr, TRUE);
}

void detachFullBox(HWND w, bool restore) {
  // The keepers go first: a burst or guard pass between the unparenting and
  // the flag would put the browser window back into a hidden box.
  gActive = false;
  stopFullBoxGuard();
  gReasserting.waitIdle();
  if (HWND box = gBox) ShowWindow(box, SW_HIDE);
  if (HWND e = gEdge) ShowWindow(e, SW_HIDE);
  clearEdgeCache();
  // Without restore the browser window stays a child of the hidden box, which suits a caller about
  // to give it another parent.
  if (!restore) return;
  // Sent off screen before SetParent, so it doesn't flash up on the desktop when it becomes a
  // top-level window.
  SetWindowPos(w, nullptr, -32000, -32000, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetParent(w, nullptr);
  setStyle(w, popupStyle());
  // The clip from syncFullChild would otherwise go on hiding the top rows outside the box.
  SetWindowRgn(w, nullptr, TRUE);
  dwmInt(w, kDwmBorder, kBorderDefault);
  dwmInt(w, kDwmCorner, kCornerDefault);
}

// Repairs parent, layout and style in that order, each only if found wrong. gActive is read again
// before each of these three, so a pass stops changing them soon after detachFullBox lowers the
// flag.
void reassertFullBox() {
  HWND box = gBox;
  if (!box || !gActive) return;
  keeper::OnePass::Turn turn(gReasserting);
  if (!turn) return;
  // Looked at again once the busy flag is ours: leaving the box clears the
  // flag first and then waits for a pass already past it.
  if (!gActive) return;
  HWND w = browserHWND();
  if (!w) return;
  bool changed = false, restyled = false;
  if (GetParent(w) != box) {
    if (!gActive) return;
    reattach(w, box);
    changed = true;
  }
  if (!fullChildSettled(w)) {
    if (!gActive) return;
    syncFullChild(w);
    changed = true;
  }
  alignD3D(w);
  if (GetWindowLongPtrW(w, GWL_STYLE) & WS_CAPTION) {
    if (!gActive) return;
    restyleChild(w);
    syncFullChild(w);
    restyled = true;
  }
  const int64_t now = nowNanos();
  if (now >= gBurstUntil) {
    // One late report is forgiven, as it takes two silent passes to act. Reloads are also more
    // than ten seconds apart and need the browser window, this box or the bar box in front.
    if (now - metrics::lastTime() > 6'000'000'000) {
      HWND fg = GetForegroundWindow();
      if (++gSilence >= 2 && now - gLastSilentReload > 10'000'000'000 &&
          (fg == w || fg == box || fg == barbox::boxWindow())) {
        logLine("full box: web silent 7s, reload web");
        gLastSilentReload = now;
        gSilence = 0;
        PostMessageW(box, kMsgReload, reinterpret_cast<WPARAM>(w), 0);
      }
    } else {
      gSilence = 0;
    }
  }
  // Without a change or a burst the borders are still set again about every two seconds, without
  // first checking whether they were lost.
  if (restyled || changed || now < gBurstUntil || now - gLastDwm > 2'000'000'000) {
    dwmSquare(w);
    gLastDwm = now;
  }
  positionFullEdge();
}

void foregroundFull() {
  HWND box = gBox;
  if (gActive && box) {
    foreground(box);
    return;
  }
  HWND w = browserHWND();
  if (w && answers(w)) foreground(w);
}

bool reviveInBox(HWND w) {
  HWND box = gBox;
  if (!box || !gActive || browserHWND() != w) return false;
  syncFullChild(w);
  const geom::Rect b = windowRect(box), r = windowRect(w);
  // A child is placed in its parent's coordinates, hence the subtraction. The extra pixel makes it
  // a real size change, because a call with the same size would send no WM_SIZE.
  SetWindowPos(w, nullptr, r.left - b.left, r.top - b.top, r.width(), r.height() + 1, kAsync);
  // Gives the posted resize time to land before syncFullChild sets the proper height again.
  sleepMs(60);
  syncFullChild(w);
  return true;
}

}  // namespace fullwin
