'use strict';
// The weekly report: its home text and palette row until the assistant lands.

feature({
  key: 'weekly',
  stat: () => weekRange(0).label,
  palette: [
    { rank: 300, rows: () => [{ group: '操作', icon: 'cal', title: '打开周报助手', sub: '', run: () => nav('weekly') }] },
  ],
});
