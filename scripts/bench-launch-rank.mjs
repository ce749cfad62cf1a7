// Prints keystroke → ranked rows for the quick bar's ranking at 5k records
// with 2,000 programs and at 50k records, each keystroke of a typed query
// (the first of a query tests every row; the next ones only the rows the
// last one matched), calculator included. Figures only.
import { createRanker } from '../web/src/lib/rank.js';
import { calculate } from '../web/src/lib/calc.js';
import { pageReadings } from '../tests/js/dict.mjs';

const WORDS = ['任务', '看板', '周报', '会议', '需求', '评审', '上线', '发布', '测试', '部署', '接口', '文档', '客户', '数据', '报表', '优化', '修复', '版本', '计划', '复盘'];
const APPS = ['Visual Studio Code', '微信', '企业微信', 'PowerShell', 'Google Chrome', '钉钉', 'WPS Office', '网易云音乐', 'Notepad++', 'Git Bash'];
function records(n) {
  const rows = [];
  for (let i = 0; i < n; i++) {
    const a = WORDS[i % WORDS.length];
    const b = WORDS[(i * 7 + 3) % WORDS.length];
    rows.push({ id: 'r' + i, group: ['任务', '笔记', '片段'][i % 3], title: `${a}${b} ${i}`, sub: `${b} · 项目 ${i % 97}` });
  }
  return rows;
}
function programs(n) {
  return Array.from({ length: n }, (_, i) => ({
    id: 'app' + i, group: '应用', title: i < APPS.length ? APPS[i] : `${APPS[i % APPS.length]} ${i}`,
    sub: `C:\\Program Files\\Vendor ${i}\\app${i}.exe`, keywords: [`Vendor ${i} App`],
  }));
}

const pct = (xs, p) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(s.length * p))]; };
const readings = pageReadings();
for (const [label, rows] of [['5k records + 2,000 programs', [...records(5000), ...programs(2000)]], ['20k records', records(20000)], ['50k records', records(50000)]]) {
  const r = createRanker(readings);
  const t0 = performance.now();
  r.rank('zzzz', rows);
  const warm = performance.now() - t0;
  const times = [];
  const firsts = [];
  for (let round = 0; round < 5; round++) {
    for (const word of ['rwkb', 'weixin', 'vsc', '任务看板', 'huiyi 12']) {
      for (let k = 1; k <= word.length; k++) {
        const t = performance.now();
        r.rank(word.slice(0, k), rows);
        calculate(word.slice(0, k));
        (k === 1 ? firsts : times).push(performance.now() - t);
      }
    }
  }
  const fig = (xs) => `median ${pct(xs, 0.5).toFixed(2)} ms, p95 ${pct(xs, 0.95).toFixed(2)} ms, max ${Math.max(...xs).toFixed(2)} ms`;
  console.log(`${label}: keys built once ${warm.toFixed(0)} ms; first keystroke (every row) ${fig(firsts)}; typing on ${fig(times)}`);
}
