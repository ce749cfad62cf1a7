'use strict';
// The toolbox: its tools ({key, name, icon, desc}) fill TOOLS as they land.

const TOOLS = [];

feature({
  key: 'tools',
  // Esc and leaving the view close an open tool and its timer.
  escape: () => {
    if (!R.tool) return false;
    R.tool = null;
    renderView();
    return true;
  },
  leave: () => { if (R.toolTimer) { clearInterval(R.toolTimer); R.toolTimer = null; } },
  badge: () => TOOLS.length,
  stat: () => (TOOLS.length ? TOOLS.length + ' 件' : ''),
  palette: [
    { rank: 900, rows: () => TOOLS.map((t) => ({ group: '工具', icon: t.icon, title: t.name, sub: t.desc, run: () => nav('tools', { tool: t.key }) })) },
  ],
});
