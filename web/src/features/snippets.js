'use strict';
// Snippets: what the page already offers for them before their view lands.

feature({
  key: 'snippets',
  badge: () => S.snippets.length,
  stat: () => S.snippets.length + ' 段',
  palette: [
    { rank: 130, rows: () => [{ group: '操作', icon: 'code', title: '新建代码片段', sub: '', run: () => { nav('snippets'); runAct('snip-new'); } }] },
    { rank: 1200, rows: function* () {
      for (const s of S.snippets) {
        if (isObj(s)) yield { group: '片段', icon: 'code', title: s.title, sub: s.lang, run: () => { nav('snippets'); runAct('snip-view', { id: s.id }); } };
      }
    } },
  ],
});
