#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "service/http.h"

// Clipboard history: text the user copied, kept only on this computer (a
// file of its own in the data directory, protected like the stored
// passwords, never in the data document), recorded only while the setting
// is on. The tray thread listens; routes list, pin, delete, clear and put an
// item back. A build without a clipboard listener (POSIX) says so.
namespace clip {

inline constexpr size_t kMaxItemBytes = 1024 * 1024;
inline constexpr int kDefaultMax = 500;
inline constexpr const char* kFileName = "clipboard.dat";
// The tray thread's message for work that needs its window (wParam: a Work*).
inline constexpr unsigned kMsgClip = 0x8020;

struct Item {
  uint64_t id = 0;
  std::string text;
  bool pinned = false;
  int64_t time = 0;  // ms since the epoch, for display
};

// Newest first. A repeat moves to the top with its id and pin; past `max`
// the oldest unpinned items go.
class History {
 public:
  // False when `text` is empty or too large (nothing changes).
  bool add(std::string_view text, int64_t now, int max);
  bool remove(uint64_t id);
  bool pin(uint64_t id, bool on);
  void clear() { items_.clear(); }
  const Item* find(uint64_t id) const;
  const std::vector<Item>& items() const { return items_; }
  std::string encode() const;
  // False (and nothing kept) for text that is not a history record.
  bool decode(std::string_view text);

 private:
  std::vector<Item> items_;
  uint64_t next_ = 1;
};

// Outside 1–5000 counts as 500.
int clampMax(int v);

// Called by the platform part for each text copied (any thread).
void record(std::string text);
// What the data directory holds, read once (at the first use).
void load();

void apiClipList(const http::Request& req, http::Response& res);
void apiClipDelete(const http::Request& req, http::Response& res);
void apiClipPin(const http::Request& req, http::Response& res);
void apiClipClear(const http::Request& req, http::Response& res);
void apiClipPut(const http::Request& req, http::Response& res);

// Platform part (clipboard_win.cpp, clipboard_posix.cpp).
bool available();
// On the tray thread, once its window exists: starts listening.
void attach(std::uintptr_t window);
// The tray window's WM_CLIPBOARDUPDATE and kMsgClip.
std::intptr_t onMessage(std::uintptr_t window, unsigned msg, std::uintptr_t wp, std::intptr_t lp);
// Puts `text` on the clipboard; with `paste`, brings back the window that
// was in front before ours and presses Ctrl+V in it. Empty on success, else
// the user-facing reason.
std::string putBack(const std::string& text, bool paste);

}  // namespace clip
