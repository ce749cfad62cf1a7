'use strict';
// The Gantt view: its sidebar count until the timeline lands.

const ganttOverdue = () => {
  const today = todayKey();
  return S.tasks.filter((t) => t.status !== 'done' && typeof t.due === 'string' && t.due < today).length;
};

feature({
  key: 'gantt',
  badge: ganttOverdue,
  stat: () => { const n = ganttOverdue(); return n ? n + ' 项逾期' : '无逾期'; },
});
