#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The unit tests link this recorder in place of the platform's native windows
// and tray (forms/desktop.h, tray/status.h): it notes each call.
namespace fake {

struct Desktop {
  int syncs = 0, balls = 0, foregrounds = 0;
  std::vector<uint32_t> borders;
  std::vector<std::pair<int, int>> bar, ball;
  // Window forms: when set, changeForm runs it (with the forms' names) and answers true.
  std::function<void(const std::string& m, const std::string& cur)> changeForm;
  // The tray window: when false, the tray calls do nothing.
  bool trayWindow = false;
  std::vector<bool> hotkeyCalls;
  int menus = 0;
};

// Reset by each fixture; tests run one at a time.
Desktop& desktop();

}  // namespace fake
