'use strict';
// Habits: their counts and palette rows until the habit view lands.

function habitRun(h) {
  const days = isObj(h.days) ? h.days : {};
  let k = todayKey();
  if (!days[k]) k = shiftDay(k, -1);
  let n = 0;
  while (days[k] && n < 3660) { n++; k = shiftDay(k, -1); }
  return n;
}

feature({
  key: 'habit',
  badge: () => { const today = todayKey(); return S.habits.filter((h) => !(isObj(h.days) && h.days[today])).length; },
  stat: () => S.habits.length + ' 个习惯',
  palette: [
    { rank: 1500, rows: function* () {
      for (const h of S.habits) if (isObj(h)) yield { group: '习惯', icon: 'habit', title: h.name, sub: '连续 ' + habitRun(h) + ' 天', run: () => nav('habit') };
    } },
  ],
});
