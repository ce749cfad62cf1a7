'use strict';
// Tasks: what the page already offers for them before the board lands.

const STATUS_NAME = { todo: '待办', doing: '进行中', blocked: '阻塞', done: '已完成' };
const tasksOpen = () => S.tasks.filter((t) => t.status !== 'done').length;

feature({
  key: 'tasks',
  badge: tasksOpen,
  stat: () => { const n = tasksOpen(); return n ? n + ' 项未完成' : '暂无待办'; },
  reset: () => { R.selTasks = new Set(); },
  palette: [
    { rank: 110, rows: () => [{ group: '操作', icon: 'plus', title: '新建任务', sub: '任务看板', run: () => { nav('tasks'); runAct('tk-new'); } }] },
    { rank: 1000, rows: function* () {
      for (const t of S.tasks) {
        if (!isObj(t)) continue;
        yield { group: '任务', icon: 'tasks', title: t.title, sub: (STATUS_NAME[t.status] || str(t.status)) + (t.proj ? ' · ' + t.proj : ''),
          run: () => { nav('tasks'); runAct('tk-open', { id: t.id }); } };
      }
    } },
  ],
});
