#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tray/icons.h"
#include "tray/menu.h"

namespace {

TEST(TrayMenu, ItemsFollowLabelAndHidingRule) {
  for (bool allow : {false, true}) {
    auto items = tray::menuItems("Ctrl+Alt+Space", allow, "ball");
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[1], (tray::MenuItem{2, "快捷输入框 (Ctrl+Alt+Space)", false}));
    // Grey only when not allowed, and then it says why.
    EXPECT_EQ(items[3].grayed, !allow);
    EXPECT_EQ(items[3].text, allow ? "隐藏到托盘" : "隐藏到托盘（需在设置中允许关闭悬浮球）");
    EXPECT_EQ(items[4].text, "退出 Corvalin");
    for (int i : {0, 1, 2, 4}) EXPECT_FALSE(items[i].grayed) << i;
  }
}

TEST(TrayMenu, CurrentFormMarkedAndExitSetApart) {
  const std::pair<const char*, int> cases[] = {{"full", 1}, {"bar", 2}, {"ball", 3}, {"hidden", 4}, {"", 0}, {"Full", 0}};
  for (const auto& [form, marked] : cases) {
    SCOPED_TRACE(form);
    auto items = tray::menuItems("Alt+Space", true, form);
    for (const tray::MenuItem& it : items) {
      EXPECT_EQ(it.checked, it.id == marked) << it.id;
      EXPECT_EQ(it.separatorBefore, it.id == tray::kMenuQuit) << it.id;
    }
  }
}

TEST(TrayTip, CutTo127UnitsWithoutSplittingAPair) {
  std::u16string tip = tray::tipText("Alt+Space");
  EXPECT_EQ(tip, u"Corvalin · 个人工作台（Alt+Space 呼出）");
  // A label long enough to overflow: the tip ends at 127 units.
  EXPECT_EQ(tray::tipText(std::string(200, 'x')).size(), 127u);
  // A surrogate pair straddling the cut is dropped whole.
  std::u16string head = tray::tipText("");
  std::string label(126 - (head.size() - 4), 'y');  // the emoji's first unit is the 127th
  label += "😀";
  std::u16string cut = tray::tipText(label);
  EXPECT_EQ(cut.size(), 126u);
  EXPECT_FALSE(cut.back() >= 0xD800 && cut.back() <= 0xDFFF);
}

TEST(TrayHotkey, FirstFreeCombinationWins) {
  struct Case {
    std::vector<bool> free;
    int want;
  };
  for (const Case& c : std::vector<Case>{{{true, true, true}, 0}, {{false, true, true}, 1}, {{false, false, true}, 2},
                                         {{false, false, false}, -1}}) {
    std::vector<unsigned> tried;
    int got = tray::registerFirst([&](unsigned mods) {
      tried.push_back(mods);
      return c.free[tried.size() - 1];
    });
    EXPECT_EQ(got, c.want);
    // Stops at the first success; the order is Alt, Ctrl+Alt, Alt+Shift.
    std::vector<unsigned> order{1, 3, 5};
    EXPECT_EQ(tried, std::vector<unsigned>(order.begin(), order.begin() + (got < 0 ? 3 : got + 1)));
  }
  EXPECT_STREQ(tray::kCombos[1].label, "Ctrl+Alt+Space");
}

TEST(TrayHotkey, HeldKeyTogglesOnce) {
  tray::HotkeyGate g;
  EXPECT_TRUE(g.press(1000));
  g.toggleDone();
  // Auto-repeat: a first pause of 500 ms, then about 15 a second, all one press.
  for (int t = 1500; t < 3000; t += 66) {
    EXPECT_TRUE(g.keyPolled(true, t));
    EXPECT_FALSE(g.press(t)) << t;
  }
  // The repeats pause while the focus moves (seen under Wine), longer than
  // any gap between repeats: still the same press while the key is down.
  EXPECT_TRUE(g.keyPolled(true, 3500));
  EXPECT_FALSE(g.press(4200));
  // Released: the next press, 600 ms after the last repeat, toggles.
  EXPECT_FALSE(g.keyPolled(false, 4300));
  EXPECT_FALSE(g.press(4500)) << "within 600 ms of the last repeat";
  EXPECT_TRUE(g.press(5200));
  // A new press while the toggle it started still runs is dropped.
  EXPECT_FALSE(g.keyPolled(false, 5230));
  EXPECT_FALSE(g.press(5900));
  g.toggleDone();
  EXPECT_TRUE(g.press(6600));
}

TEST(TrayHotkey, AKeyNeverSeenUpIsTakenAsReleasedAfter5s) {
  tray::HotkeyGate g;
  EXPECT_TRUE(g.press(0));
  g.toggleDone();
  EXPECT_TRUE(g.keyPolled(true, 4999));
  EXPECT_FALSE(g.press(4000));
  // A lost key-up: the poll gives up and the next press counts.
  EXPECT_FALSE(g.keyPolled(true, 5000));
  EXPECT_TRUE(g.press(5000 + 600));
  EXPECT_TRUE(g.keyPolled(true, 5700));
  EXPECT_FALSE(g.keyPolled(false, 5730));
}

TEST(TrayPromote, FindsTheKeyNamingThisExecutable) {
  const std::string out =
      "\r\nHKEY_CURRENT_USER\\Control Panel\\NotifyIconSettings\\111\r\n"
      "    ExecutablePath    REG_SZ    C:\\Other\\app.exe\r\n\r\n"
      "HKEY_CURRENT_USER\\Control Panel\\NotifyIconSettings\\222\r\n"
      "    ExecutablePath    REG_SZ    C:\\Users\\me\\AppData\\Local\\Deskloom\\corvalin.EXE\r\n"
      "HKEY_CURRENT_USER\\Control Panel\\NotifyIconSettings\\333\r\n"
      "    ExecutablePath    REG_SZ    C:\\Users\\me\\AppData\\Local\\Deskloom\\Corvalin.exe\r\n"
      "End of search: 3 match(es) found.\r\n";
  const std::string exe = "C:\\Users\\me\\AppData\\Local\\Deskloom\\Corvalin.exe";
  EXPECT_EQ(tray::promotedKey(out, exe), "HKEY_CURRENT_USER\\Control Panel\\NotifyIconSettings\\222");
  EXPECT_EQ(tray::promotedKey(out, "C:\\nope.exe"), "");
  EXPECT_EQ(tray::promotedKey("", exe), "");
  // A value before any key, and a value that itself holds REG_SZ, are not trusted.
  EXPECT_EQ(tray::promotedKey("ExecutablePath REG_SZ " + exe + "\n", exe), "");
  EXPECT_EQ(tray::promotedKey("HKEY_X\nExecutablePath REG_SZ a REG_SZ " + exe + "\n", exe), "");
}

TEST(TrayIcon, MarkAndImageLayout) {
  EXPECT_TRUE(tray::markGlyph(12, 12));    // the star's centre
  EXPECT_TRUE(tray::markGlyph(12, 12 - 8.4));  // on the ring, top corner region
  EXPECT_FALSE(tray::markGlyph(12, 12 - 6));   // between star and ring
  EXPECT_FALSE(tray::markGlyph(0, 0));

  const int n = 32;
  std::vector<uint8_t> d = tray::markDIB(n);
  ASSERT_EQ(d.size(), 40u + n * n * 4 + n * 4);
  auto u32 = [&](size_t at) { return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | d[at + 3] << 24; };
  EXPECT_EQ(u32(0), 40);
  EXPECT_EQ(u32(4), 32);
  EXPECT_EQ(u32(8), 64);
  EXPECT_EQ(d[14], 32);
  // Pixel (col, row) with rows stored bottom-up.
  auto px = [&](int col, int row) { return &d[40 + ((n - 1 - row) * n + col) * 4]; };
  EXPECT_EQ(px(0, 0)[3], 0) << "the rounded corner is clear";
  const uint8_t* centre = px(16, 16);
  EXPECT_EQ(centre[3], 255);
  EXPECT_EQ(centre[0], 31);  // the mark's ink, BGR
  EXPECT_EQ(centre[1], 18);
  EXPECT_EQ(centre[2], 4);
  const uint8_t* edge = px(1, 16);  // the gradient near the left edge, fully covered
  EXPECT_EQ(edge[3], 255);
  EXPECT_GT(edge[1], 150);  // cyan: strong green and blue
  EXPECT_GT(edge[0], 200);
  // Colours are premultiplied by coverage: no channel exceeds alpha.
  for (int i = 0; i < n * n; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_LE(d[40 + i * 4 + c], d[40 + i * 4 + 3]) << i;
  for (size_t i = 40 + n * n * 4; i < d.size(); ++i) ASSERT_EQ(d[i], 0);

  std::vector<uint8_t> ico = tray::trayICO();
  ASSERT_EQ(ico.size(), 22 + d.size());
  EXPECT_EQ((std::vector<uint8_t>(ico.begin(), ico.begin() + 8)), (std::vector<uint8_t>{0, 0, 1, 0, 1, 0, 32, 32}));
  EXPECT_EQ(ico[18], 22);
  EXPECT_EQ(std::vector<uint8_t>(ico.begin() + 22, ico.end()), d);
}

}  // namespace
