// Times each toolbox core on a 1 MB input (median of 5 runs) and prints the figures.
// With --page (the native host built, in a network namespace of its own): a
// paste of about 1 MB of JSON into the page's JSON tool, to the next frame, and
// its 计算 to the shown result.
// usage: node scripts/bench-tools.mjs [--page]
import { performance } from 'node:perf_hooks';
import { formatSql } from '../web/src/lib/tools/sql.js';
import { jsonError } from '../web/src/lib/tools/json.js';
import { textStats } from '../web/src/lib/tools/textstats.js';
import { caseForms } from '../web/src/lib/tools/case.js';
import { uniEncode, uniDecode } from '../web/src/lib/tools/unicode.js';
import { b64Encode, b64Decode } from '../web/src/lib/tools/codec.js';
import { sha256, digest } from '../web/src/lib/tools/hash.js';
import { jsonToCsv, csvToJson } from '../web/src/lib/tools/csv.js';
import { formatXml } from '../web/src/lib/tools/xml.js';
import { parseUrl } from '../web/src/lib/tools/url.js';

const MB = 1 << 20;
const fill = (unit) => unit.repeat(Math.ceil(MB / unit.length)).slice(0, MB);
const sql = fill("select a.id, concat(a.x, 'it''s -- not a comment'), b.y from t a left join u b on a.id = b.id where a.z = 1 and b.w in (1, 2) /* c */\n");
const rows = Array.from({ length: 9000 }, (_, i) => ({ id: i, name: '名称 ' + i, note: 'a,b "q"', tags: ['x', 'y'], n: null, ok: true }));
const json = JSON.stringify(rows);
const badJson = json.slice(0, -2) + ',]';
const text = fill('混合 text 😀👍🏽 with café_crème\n');
const xmlItem = '<item id="1"><name>A &amp; B</name><v>1</v></item>';
const xml = '<r>' + xmlItem.repeat(Math.ceil(MB / xmlItem.length)) + '</r>';
const bytes = new TextEncoder().encode(text);
const b64 = b64Encode(bytes);
const csv = jsonToCsv(rows);
const url = 'https://h.example/p?' + fill('k=v&');

const CASES = [
  ['sql format', () => formatSql(sql)],
  ['json error place', () => jsonError(badJson)],
  ['text statistics', () => textStats(text)],
  ['case forms', () => caseForms(text)],
  ['\\u encode', () => uniEncode(text)],
  ['\\u decode', () => uniDecode(uniEncode(text))],
  ['base64 encode', () => b64Encode(bytes)],
  ['base64 decode', () => b64Decode(b64)],
  ['sha-256 (own)', () => sha256(bytes)],
  ['sha-512 (subtle)', () => digest('SHA-512', bytes)],
  ['json → csv', () => jsonToCsv(rows)],
  ['csv → json', () => csvToJson(csv)],
  ['xml layout', () => formatXml(xml)],
  ['url parse', () => parseUrl(url)],
];

console.log('input ≈ 1 MB each; median of 5 runs');
for (const [name, fn] of CASES) {
  const times = [];
  for (let i = 0; i < 5; i++) {
    const t0 = performance.now();
    await fn();
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  console.log(name.padEnd(20) + times[2].toFixed(1).padStart(8) + ' ms');
}

if (process.argv.includes('--page')) {
  const { pageEnv, openPage } = await import('../tests/lib/page.mjs');
  const env = await pageEnv();
  try {
    const context = await env.browser.newContext({ viewport: { width: 1280, height: 860 }, reducedMotion: 'reduce' });
    const { page } = await openPage(env, { context });
    await page.click('#side-nav [data-view="tools"]');
    await page.click('.tl-tile[data-t="json"]');
    const pretty = JSON.stringify(Array.from({ length: 11000 }, (_, i) => ({ id: i, name: '名称 ' + i, tags: ['x', 'y'] })), null, 2);
    const times = [];
    for (let i = 0; i < 5; i++) {
      times.push(await page.$eval('[data-mem="json.in"]', async (el, t) => {
        const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        document.querySelector('[data-act="tool-big-clear"]')?.click();
        await frame();
        const t0 = performance.now();
        const dt = new DataTransfer();
        dt.setData('text/plain', t);
        el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
        await frame();
        const paste = performance.now() - t0;
        const t1 = performance.now();
        document.querySelector('[data-act="tool-run"]').click();
        await new Promise((r) => { const w = () => (document.querySelector('#tl-res .t-ok') ? r() : setTimeout(w, 5)); w(); });
        await frame();
        return [paste, performance.now() - t1];
      }, pretty));
    }
    const med = (k) => times.map((t) => t[k]).sort((a, b) => a - b)[2].toFixed(0);
    console.log(`page: paste of ${(pretty.length / 1048576).toFixed(2)} M characters of JSON (${pretty.split('\n').length} lines) to the next frame ${med(0)} ms; 计算 to the shown result ${med(1)} ms (median of 5)`);
  } finally { await env.close(); }
}

