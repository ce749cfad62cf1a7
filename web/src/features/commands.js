'use strict';
// Commands: the library is searchable and copyable from the palette before the cheat sheet lands.

feature({
  key: 'commands',
  badge: () => S.commands.length,
  stat: () => S.commands.length + ' 条',
  placeholder: () => {
    const n = S.commands.length;
    if (!n) return null;
    return {
      text: '命令速查页还在建设中。命令库已有 ' + n + ' 条命令，现在就可以在命令面板中搜索并一键复制。',
      buttons: `<button class="btn primary" data-act="palette">${ic('search')}打开命令面板<kbd>Ctrl K</kbd></button>`,
    };
  },
  palette: [
    { rank: 1400, rows: function* () {
      for (const c of S.commands) {
        if (!isObj(c)) continue;
        yield { group: '命令', icon: 'term', title: c.cmd, sub: str(c.cat) + ' · ' + str(c.desc), run: () => copyText(str(c.cmd), '命令已复制'), stay: true };
      }
    } },
  ],
});
