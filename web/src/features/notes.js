'use strict';
// Notes: what the page already offers for them before the notes view lands.

feature({
  key: 'notes',
  badge: () => S.notes.length,
  stat: () => S.notes.length + ' 篇',
  palette: [
    { rank: 120, rows: () => [{ group: '操作', icon: 'note', title: '新建笔记', sub: '', run: () => { nav('notes'); runAct('note-new'); } }] },
    { rank: 1100, rows: function* () {
      for (const n of S.notes) if (isObj(n)) yield { group: '笔记', icon: 'note', title: n.title, sub: n.cat, run: () => { R.noteSel = n.id; nav('notes'); } };
    } },
  ],
});
