'use strict';
// The pomodoro's view: its home count and palette row until the timer lands.

feature({
  key: 'focus',
  stat: () => '今日 ' + (Number(S.pomoStats.count) || 0) + ' 次',
  palette: [
    { rank: 150, rows: () => [{ group: '操作', icon: 'play', title: '开始 / 暂停专注', sub: '', run: () => { runAct('pomo-toggle'); nav('focus'); } }] },
  ],
});
