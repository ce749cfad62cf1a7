'use strict';
// Objectives: their counts and palette rows until the OKR view lands.

function krProg(kr) {
  const t = Number(kr && kr.target);
  if (!(t > 0)) return 0;
  return Math.min(100, Math.round((Number(kr.current) || 0) / t * 100));
}
function okrProg(o) {
  const krs = Array.isArray(o && o.krs) ? o.krs.filter(isObj) : [];
  if (!krs.length) return 0;
  return Math.round(krs.reduce((a, k) => a + krProg(k), 0) / krs.length);
}

feature({
  key: 'okr',
  badge: () => { const q = quarterKey(); return S.okrs.filter((o) => o.quarter === q && okrProg(o) < 100).length; },
  stat: () => S.okrs.filter((o) => o.quarter === quarterKey()).length + ' 个本季目标',
  palette: [
    { rank: 1600, rows: function* () {
      for (const o of S.okrs) {
        if (!isObj(o)) continue;
        yield { group: '目标', icon: 'okr', title: o.title, sub: str(o.quarter) + ' · ' + okrProg(o) + '%', run: () => {
          R.okr = Object.assign(R.okr || {}, { quarter: o.quarter });
          nav('okr');
        } };
      }
    } },
  ],
});
