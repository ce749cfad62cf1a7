'use strict';
// Links: opened from the palette before the portal view lands.

feature({
  key: 'links',
  badge: () => S.links.length,
  stat: () => S.links.length + ' 个站点',
  palette: [
    { rank: 1700, rows: function* () {
      for (const l of S.links) {
        if (!isObj(l)) continue;
        yield { group: '导航', icon: 'link', title: l.title, sub: (l.group || '未分组') + ' · ' + str(l.url), run: () => openLink(str(l.url)), stay: true };
      }
    } },
  ],
});
