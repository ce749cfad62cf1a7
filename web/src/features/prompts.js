'use strict';
// Prompts: what the page already offers for them before their view lands.

feature({
  key: 'prompts',
  badge: () => S.prompts.length,
  stat: () => S.prompts.length + ' 条',
  palette: [
    { rank: 140, rows: () => [{ group: '操作', icon: 'spark', title: '新建提示词', sub: '', run: () => { nav('prompts'); runAct('pm-new'); } }] },
    { rank: 1300, rows: function* () {
      for (const p of S.prompts) {
        if (isObj(p)) yield { group: '提示词', icon: 'spark', title: p.title, sub: p.cat, run: () => { nav('prompts'); runAct('pm-view', { id: p.id }); } };
      }
    } },
  ],
});
