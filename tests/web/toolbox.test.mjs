// The toolbox as a user meets it: the list, published vectors typed into the
// tools, AES against Node's crypto, the generators, cron with a fixed clock,
// a runaway regular expression, and the mended faults.
import assert from 'node:assert/strict';
import { createCipheriv, createDecipheriv, pbkdf2Sync, randomBytes } from 'node:crypto';
import { after, before, describe, test } from 'node:test';
import { openPage, pageEnv } from '../lib/page.mjs';

let env;
before(async () => { env = await pageEnv(); });
after(async () => { await env?.close(); });

// Still animations and one time zone: the clicks do not wait for tiles to settle,
// and times read the same on every machine.
async function newPage() {
  const context = await env.browser.newContext({ viewport: { width: 1280, height: 800 }, timezoneId: 'UTC', reducedMotion: 'reduce' });
  const opened = await openPage(env, { context });
  return { ...opened, ctx: context };
}

async function openTool(page, id) {
  if (await page.$(`.tl-panel[data-tool="${id}"]`)) return;
  if (await page.getAttribute('#view', 'data-app') !== 'tools') await page.click('#side-nav [data-view="tools"]');
  if (await page.$('[data-act="tool-back"]')) await page.click('[data-act="tool-back"]');
  await page.click(`[data-act="tool-sel"][data-t="${id}"]`);
  await page.waitForSelector(`.tl-panel[data-tool="${id}"]`);
}

const fill = (page, mem, value) => page.fill(`[data-mem="${mem}"]`, value);
// A slider moved as by hand: the value changes, then an input event.
const slide = (page, mem, value) => page.$eval(`[data-mem="${mem}"]`, (el, v) => {
  el.value = v;
  el.dispatchEvent(new Event('input', { bubbles: true }));
}, value);

// Clicks a button and waits for the tool's result area to be filled again.
async function run(page, selector, area = 'tl-res') {
  await page.evaluate((id) => { document.getElementById(id).innerHTML = ''; }, area);
  await page.click(selector);
  await page.waitForFunction((id) => document.getElementById(id).innerHTML !== '', area);
  return result(page, area);
}

async function result(page, area = 'tl-res') {
  return page.evaluate((id) => {
    const box = document.getElementById(id);
    const kv = {};
    for (const row of box.querySelectorAll('.kv')) kv[row.querySelector('.kv-k').textContent] = row.querySelector('.kv-v').textContent;
    const out = box.querySelector('#tl-out');
    return {
      text: box.innerText, kv, out: out ? out.textContent : null,
      ok: box.querySelector('.t-ok')?.textContent ?? null, err: box.querySelector('.t-err')?.textContent ?? null,
    };
  }, area);
}

describe('the list', () => {
  test('22 tiles; search by name, keyword and category; no match; Esc back; values kept', async () => {
    const { page, ctx, errors } = await newPage();
    await page.click('#side-nav [data-view="tools"]');
    const tiles = () => page.$$eval('.tl-tile', (els) => els.map((e) => e.dataset.t));
    assert.equal((await tiles()).length, 22);
    assert.match(await page.textContent('.tl-count'), /^22 \/ 22 件$/);

    const searches = [['子网', ['cidr']], ['编码', ['codec', 'hash', 'jwt', 'unicode', 'entity', 'aes']], ['JSON', ['json', 'jwt']]];
    for (const [q, want] of searches) {
      await page.fill('#tool-q', q);
      if (want.length) assert.deepEqual((await tiles()).sort(), [...want].sort(), q);
    }
    await page.fill('#tool-q', 'zzz');
    assert.match(await page.textContent('#view .empty h3'), /^没有匹配「zzz」的工具$/);
    await page.click('[data-act="tool-q-clear"]');
    assert.equal((await tiles()).length, 22);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'tool-q');

    await page.click('[data-act="tool-cat"][data-c="net"]');
    assert.deepEqual(await tiles(), ['cron', 'url', 'cidr']);
    await page.click('[data-act="tool-cat"][data-c="all"]');

    await openTool(page, 'base');
    await fill(page, 'base.v', '777');
    await page.locator('[data-mem="base.v"]').press('Escape');
    assert.ok(await page.$('.tl-tile'), 'Esc shows the list again');
    assert.equal(await page.getAttribute('#view', 'data-app'), 'tools');
    await page.click('#side-nav [data-view="notes"]');
    await openTool(page, 'base');
    assert.equal(await page.inputValue('[data-mem="base.v"]'), '777');
    assert.match((await result(page)).text, /十进制\s+777/);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('the palette opens a tool directly', async () => {
    const { page, ctx } = await newPage();
    await page.click('.search-pill');
    await page.fill('#pl-input', 'IP / 子网');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.tl-panel[data-tool="cidr"]');
    await ctx.close();
  });
});

// Published vectors: FIPS 180 (SHA), RFC 4648 (Base64), RFC 7519 (the example token).
const VECTORS = [
  ['hash', { 'hash.in': 'abc' }, '[data-alg="SHA-1"]', { 'SHA-1': 'a9993e364706816aba3e25717850c26c9cd0d89d', '输入字节': '3 bytes' }],
  ['hash', { 'hash.in': 'abc' }, '[data-alg="SHA-256"]', { 'SHA-256': 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad' }],
  ['hash', { 'hash.in': 'abc' }, '[data-alg="SHA-512"]', { 'SHA-512': 'ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f' }],
  ['hash', { 'hash.in': '' }, '[data-alg="SHA-1"]', { 'SHA-1': 'da39a3ee5e6b4b0d3255bfef95601890afd80709', '输入字节': '0 bytes' }],
  ['hash', { 'hash.in': '' }, '[data-alg="SHA-256"]', { 'SHA-256': 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855' }],
  ['hash', { 'hash.in': '' }, '[data-alg="SHA-512"]', { 'SHA-512': 'cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e' }],
  ...[['f', 'Zg=='], ['fo', 'Zm8='], ['foo', 'Zm9v'], ['foob', 'Zm9vYg=='], ['fooba', 'Zm9vYmE='], ['foobar', 'Zm9vYmFy'], ['中文', '5Lit5paH']].flatMap(([plain, b64]) => [
    ['codec', { 'codec.in': plain }, '[data-m="b64e"]', b64],
    ['codec', { 'codec.in': b64 }, '[data-m="b64d"]', plain],
  ]),
  ['codec', { 'codec.in': 'a+b 中' }, '[data-m="urle"]', 'a%2Bb%20%E4%B8%AD'],
  ['codec', { 'codec.in': 'a+b%20%E4%B8%AD' }, '[data-m="urld"]', 'a b 中'],
  ['jwt', { 'jwt.in': 'eyJ0eXAiOiJKV1QiLA0KICJhbGciOiJIUzI1NiJ9.eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGFtcGxlLmNvbS9pc19yb290Ijp0cnVlfQ.dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk' },
    '[data-act="jwt-run"]', { alg: 'HS256', typ: 'JWT', iss: 'joe', '过期 exp': '2011-03-22 18:43（已过期）' }],
  ['cidr', { 'cidr.in': '10.0.0.0/8' }, '[data-act="cidr-run"]',
    { '网段 CIDR': '10.0.0.0/8', '子网掩码': '255.0.0.0', '通配符掩码': '0.255.255.255', '广播地址': '10.255.255.255', '可用主机数': '16777214', '地址总数': '16777216', '地址类型': '私有' }],
  ['cidr', { 'cidr.in': '192.168.1.77/26' }, '[data-act="cidr-run"]',
    { '网段 CIDR': '192.168.1.64/26', '子网掩码': '255.255.255.192', '广播地址': '192.168.1.127', '可用主机范围': '192.168.1.65 – 192.168.1.126', '可用主机数': '62' }],
  ['cidr', { 'cidr.in': '192.168.1.7/31' }, '[data-act="cidr-run"]', { '可用主机范围': '192.168.1.6 – 192.168.1.7', '可用主机数': '2' }],
  ['cidr', { 'cidr.in': '8.8.8.8/32' }, '[data-act="cidr-run"]', { '可用主机范围': '8.8.8.8 – 8.8.8.8', '可用主机数': '1', '地址类型': '公网' }],
  ['cidr', { 'cidr.in': '10.0.0.5/255.255.255.0' }, '[data-act="cidr-run"]', { '网段 CIDR': '10.0.0.0/24', '可用主机数': '254' }],
  ['cidr', { 'cidr.in': '1.2.3.4/255.0.255.0' }, '[data-act="cidr-run"]', { err: '掩码不连续' }],
  ['cidr', { 'cidr.in': '1.2.3.256/8' }, '[data-act="cidr-run"]', { err: '无效 IPv4 地址' }],
  ['cidr', { 'cidr.in': '1.2.3.4/33' }, '[data-act="cidr-run"]', { err: '前缀需 0–32' }],
];

describe('published vectors through the tools', () => {
  test('hashes, Base64, URL encoding, the RFC 7519 token and subnets', async () => {
    const { page, ctx, errors } = await newPage();
    for (const [tool, fields, button, want] of VECTORS) {
      await openTool(page, tool);
      for (const [mem, v] of Object.entries(fields)) await fill(page, mem, v);
      const got = await run(page, button.startsWith('[data-act') ? button : `[data-act="${tool}-run"]${button}`);
      const label = tool + ' ' + JSON.stringify(fields) + ' ' + button;
      if (typeof want === 'string') assert.equal(got.out, want, label);
      else if (want.err) assert.equal(got.err, want.err, label);
      else for (const [k, v] of Object.entries(want)) assert.equal(got.kv[k], v, label + ' ' + k);
    }
    assert.deepEqual(errors, []);
    await ctx.close();
  });
});

describe('encoders', () => {
  test('AES works with Node in both directions; wrong passphrase, short input; fresh salt; the passphrase is never stored', async () => {
    const { page, ctx, errors } = await newPage();
    await openTool(page, 'aes');
    const pass = 'correct horse 电池 staple';
    const plain = '数据库密码：hunter2 ✓';
    await fill(page, 'aes.in', plain);
    await fill(page, 'aes.key', pass);
    const a = await run(page, '[data-act="aes-run"][data-m="enc"]');
    const b = await run(page, '[data-act="aes-run"][data-m="enc"]');
    assert.equal(a.ok, '加密成功 · AES-256-GCM · 输出 = salt(16B) + iv(12B) + 密文');
    assert.notEqual(a.out, b.out, 'fresh salt and IV each time');

    // Page → Node.
    const raw = Buffer.from(a.out, 'base64');
    const key = pbkdf2Sync(Buffer.from(pass, 'utf8'), raw.subarray(0, 16), 120000, 32, 'sha256');
    const dec = createDecipheriv('aes-256-gcm', key, raw.subarray(16, 28));
    dec.setAuthTag(raw.subarray(raw.length - 16));
    assert.equal(Buffer.concat([dec.update(raw.subarray(28, raw.length - 16)), dec.final()]).toString('utf8'), plain);

    // Node → page.
    const salt = randomBytes(16);
    const iv = randomBytes(12);
    const enc = createCipheriv('aes-256-gcm', pbkdf2Sync(pass, salt, 120000, 32, 'sha256'), iv);
    const ct = Buffer.concat([enc.update('来自 Node 的密文', 'utf8'), enc.final(), enc.getAuthTag()]);
    await fill(page, 'aes.in', Buffer.concat([salt, iv, ct]).toString('base64'));
    const c = await run(page, '[data-act="aes-run"][data-m="dec"]');
    assert.equal(c.ok, '解密成功');
    assert.equal(c.out, '来自 Node 的密文');

    await fill(page, 'aes.key', pass + 'x');
    assert.equal((await run(page, '[data-act="aes-run"][data-m="dec"]')).err, '解密失败：口令错误或密文损坏');
    await fill(page, 'aes.key', pass);
    await fill(page, 'aes.in', randomBytes(28).toString('base64'));
    assert.equal((await run(page, '[data-act="aes-run"][data-m="dec"]')).err, '解密失败：口令错误或密文损坏');
    await fill(page, 'aes.key', '');
    assert.equal((await run(page, '[data-act="aes-run"][data-m="enc"]')).err, '请输入内容与口令');

    await page.waitForTimeout(1500); // past the debounced save
    const stored = await page.evaluate(() => [localStorage, sessionStorage].flatMap((s) => Object.keys(s).map((k) => k + '=' + s.getItem(k))).join('\n'));
    assert.ok(!stored.includes(pass) && !stored.includes('correct horse'), 'the passphrase reached storage');
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('Base64 that is not UTF-8 and JSON errors name what is wrong; big numbers keep their digits', async () => {
    const { page, ctx } = await newPage();
    await openTool(page, 'codec');
    await fill(page, 'codec.in', '/w==');
    assert.match((await run(page, '[data-act="codec-run"][data-m="b64d"]')).err, /^转换失败：输入不是合法的编码内容（.+）$/);

    await openTool(page, 'json');
    await fill(page, 'json.in', '{\n  "a": 1\n  "b": 2\n}');
    assert.match((await run(page, '[data-act="json-check"]')).err, /^解析失败 （第 3 行，第 3 列附近）：/);
    await fill(page, 'json.in', '{"id": 1234567890123456789, "p": 1.50, "n": [1e400]}');
    assert.equal((await run(page, '[data-act="json-min"]')).out, '{"id":1234567890123456789,"p":1.50,"n":[1e400]}');
    assert.match((await run(page, '[data-act="json-fmt"]')).out, /"id": 1234567890123456789,/);
    await fill(page, 'json.in', '[1,[2,[3]]]');
    assert.match((await run(page, '[data-act="json-fmt"]')).text, /键 0 个 · 深度 3 层/);
    assert.equal((await run(page, '[data-act="json-check"]')).ok, 'JSON 合法 · 顶层类型 Array');
    await ctx.close();
  });

  // Formatting copies numbers and strings as written and only re-spaces, so it
  // must agree with the browser's own serializer wherever no digit is at stake.
  test('formatting and minifying agree with JSON.stringify on tricky text; a 100 KB result is laid out lazily', async () => {
    const { page, ctx } = await newPage();
    await openTool(page, 'json');
    const cases = [
      '{}', '[]', '{ }', '[\n]', '"a,b:{c}[d]"', '{"a":{},"b":[],"c":[{}],"d":[[]]}',
      '{"q\\"{":"x\\\\","e":"\\"","k":[1,-2.5,true,false,null],"z":{"y":{"x":"]"}}}',
      ' \t\r\n{ "sp" : [ 1 , { "n" : null } ] } \n', '[[[[[[1]]]]],{"a":[{"b":[]}]}]',
    ];
    for (const text of cases) {
      await fill(page, 'json.in', text);
      for (const [mode, want] of [['fmt', JSON.stringify(JSON.parse(text), null, 2)], ['min', JSON.stringify(JSON.parse(text))]]) {
        assert.equal((await run(page, `[data-act="json-${mode}"]`)).out, want, `${mode} of ${text}`);
      }
    }
    await page.evaluate(() => { cvTest.R.toolMem['json.indent'] = 'tab'; });
    await fill(page, 'json.in', '{"a":[1,{"b":2}]}');
    assert.equal((await run(page, '[data-act="json-fmt"]')).out, '{\n\t"a": [\n\t\t1,\n\t\t{\n\t\t\t"b": 2\n\t\t}\n\t]\n}');

    const big = JSON.stringify(Array.from({ length: 3000 }, (_, i) => ({ id: 9007199254740993 + i, name: 'svc-' + i })))
      .replace(/9007199254740\d+/g, (m) => m + '1');
    await page.evaluate(() => { cvTest.R.toolMem['json.indent'] = '2'; });
    await page.$eval('[data-mem="json.in"]', (el, v) => { el.value = v; el.dispatchEvent(new Event('input', { bubbles: true })); }, big);
    const got = await run(page, '[data-act="json-fmt"]');
    assert.equal(got.out.replace(/\s/g, ''), big, 'every digit of every id kept');
    assert.ok(await page.$$eval('#tl-out .tl-chunk', (els) => els.length) > 10);
    await ctx.close();
  });

  test('a result too long to show whole is cut on screen and copied whole', async () => {
    const { page, ctx } = await newPage();
    await ctx.grantPermissions(['clipboard-read', 'clipboard-write']);
    await openTool(page, 'case');
    const words = Array.from({ length: 3000 }, (_, i) => 'word' + i).join(' ');
    await page.$eval('[data-mem="case.in"]', (el, v) => { el.value = v; el.dispatchEvent(new Event('input', { bubbles: true })); }, words);
    await page.waitForSelector('#tl-res .kv');
    const snake = words.replace(/ /g, '_');
    const shown = await page.$eval('#tl-res .kv:nth-child(3) .kv-v', (el) => el.textContent);
    assert.ok(shown.startsWith(snake.slice(0, 2000)) && shown.includes(`共 ${snake.length} 个字符`), shown.slice(-80));
    await page.click('#tl-res .kv:nth-child(3) .kv-c');
    await page.waitForFunction((n) => navigator.clipboard.readText().then((t) => t.length === n), snake.length);
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), snake);
    await ctx.close();
  });

  test('entities decode as text, never as markup', async () => {
    const { page, ctx, errors } = await newPage();
    await openTool(page, 'entity');
    await fill(page, 'ent.in', '<img src=x onerror="window.__ran=1">&lt;img src=y onerror=window.__ran=2&gt; &amp;amp; &#x4e2d;&eacute;&#39;');
    const got = await run(page, '[data-act="ent-run"][data-m="dec"]');
    assert.equal(got.out, '<img src=x onerror="window.__ran=1"><img src=y onerror=window.__ran=2> &amp; 中é\'');
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => window.__ran), undefined);
    assert.equal(await page.$$eval('#view img', (els) => els.length), 0);
    await fill(page, 'ent.in', '<a href="x">\'&');
    assert.equal((await run(page, '[data-act="ent-run"][data-m="enc"]')).out, '&lt;a href=&quot;x&quot;&gt;&#39;&amp;');
    assert.deepEqual(errors, []);
    await ctx.close();
  });
});

describe('generators', () => {
  test('2,000 "20 位强密码" are 20 characters of the alphabet; UUIDs are v4 and distinct', async () => {
    const { page, ctx } = await newPage();
    await openTool(page, 'uuid');
    const alphabet = 'ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789!@#$%&*';
    const pwds = await page.evaluate(() => {
      const btn = document.querySelector('[data-act="rand-str"][data-k="pwd20"]');
      const out = [];
      for (let i = 0; i < 2000; i++) { btn.click(); out.push(document.querySelector('#tl-res2 .kv-v').textContent); }
      return out;
    });
    assert.equal(pwds.length, 2000);
    for (const p of pwds) assert.ok(p.length === 20 && [...p].every((ch) => alphabet.includes(ch)), p);
    assert.match((await run(page, '[data-act="rand-str"][data-k="num6"]', 'tl-res2')).kv['6 位数字'], /^\d{6}$/);
    assert.match((await run(page, '[data-act="rand-str"][data-k="hex16"]', 'tl-res2')).kv['16 位 Hex'], /^[0-9a-f]{16}$/);

    const counts = [['100', 100], ['0', 5], ['500', 100]];
    for (const [n, want] of counts) {
      await fill(page, 'uuid.n', n);
      const ids = (await run(page, '[data-act="uuid-gen"]')).out.split('\n');
      assert.equal(ids.length, want, 'count ' + n);
      for (const id of ids) assert.match(id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
      assert.equal(new Set(ids).size, ids.length);
    }
    await page.check('[data-mem="uuid.up"]');
    await page.check('[data-mem="uuid.nohy"]');
    assert.match((await run(page, '[data-act="uuid-gen"]')).out.split('\n')[0], /^[0-9A-F]{12}4[0-9A-F]{19}$/);
    await ctx.close();
  });

  test('passwords draw every character of the alphabet equally often', async () => {
    const { page, ctx } = await newPage();
    await openTool(page, 'pwd');
    await slide(page, 'pwd.len', '64');
    await fill(page, 'pwd.n', '20');
    const text = await page.evaluate(() => {
      const btn = document.querySelector('[data-act="pwd-gen"]');
      let all = '';
      for (let i = 0; i < 100; i++) { btn.click(); all += document.getElementById('tl-out').textContent.replace(/\n/g, ''); }
      return all;
    });
    const alphabet = 'ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789!@#$%&*+-_=?';
    assert.equal(text.length, 128000);
    const n = {};
    for (const ch of text) n[ch] = (n[ch] || 0) + 1;
    assert.deepEqual(Object.keys(n).sort(), [...alphabet].sort());
    // A byte mod 68 gives the first 52 characters 4/256 and the last 16 3/256: means 2000 against 1500.
    const mean = (chars) => chars.reduce((s, ch) => s + n[ch], 0) / chars.length;
    const head = mean([...alphabet.slice(0, 52)]);
    const tail = mean([...alphabet.slice(52)]);
    assert.ok(Math.abs(head - tail) / head < 0.05, `head ${head} tail ${tail}`);

    // Only digits at length 6: 8 characters, 18 bits, weak, meter at 14.0625 %.
    for (const k of ['pwd.up', 'pwd.low', 'pwd.sym']) await page.uncheck(`[data-mem="${k}"]`);
    await slide(page, 'pwd.len', '6');
    assert.equal(await page.textContent('#pwd-ent'), '熵 ≈ 18 bits · 弱 · 字符集 8 种');
    assert.equal(await page.evaluate(() => document.getElementById('pwd-meter').style.width), '14.0625%');
    await page.uncheck('[data-mem="pwd.num"]');
    assert.equal((await result(page)).err, '请至少勾选一种字符集');
    await ctx.close();
  });
});

describe('text and network tools', () => {
  test('cron with a fixed clock: next runs, weekday 7, and a date that never comes', async () => {
    const { page, ctx } = await newPage();
    await page.clock.setFixedTime(new Date('2026-11-20T23:50:30Z')); // a Friday
    await openTool(page, 'cron');
    const runs = async (expr) => {
      await fill(page, 'cron.e', expr);
      const got = await run(page, '[data-act="cron-run"]');
      const list = await page.$$eval('#cron-next .tl-run', (els) => els.map((e) => e.innerText.replace(/\s+/g, ' ')));
      return { ...got, list };
    };
    const a = await runs('*/15 * * * 1-5');
    assert.equal(a.ok, '每周一、二、三、四、五，每 15 分钟 执行');
    assert.deepEqual(a.list, ['周一 2026-11-23 00:00', '周一 2026-11-23 00:15', '周一 2026-11-23 00:30', '周一 2026-11-23 00:45', '周一 2026-11-23 01:00']);
    const daily = ['周六 2026-11-21 09:00', '周日 2026-11-22 09:00', '周一 2026-11-23 09:00', '周二 2026-11-24 09:00', '周三 2026-11-25 09:00'];
    for (const expr of ['0 9 * * 1-7', '0 9 * * 0-7', '0 9 * * *']) assert.deepEqual((await runs(expr)).list, daily, expr);
    const sun = await runs('0 9 * * 7');
    assert.equal(sun.ok, '每周日，9 点，第 0 分 执行');
    assert.deepEqual(sun.list.slice(0, 2), ['周日 2026-11-22 09:00', '周日 2026-11-29 09:00']);
    assert.match((await runs('0 0 31 2 *')).text, /未来一年内没有匹配的执行时间/);
    assert.equal((await runs('0 0 * *')).err, '需要 5 段表达式：分 时 日 月 周（不支持秒级与 @ 宏）');
    assert.equal((await runs('0 24 * * *')).err, '字段超出范围或语法不支持（支持 * , - / 与数字）');
    assert.equal((await runs('0 0 * * 8')).err, '字段超出范围或语法不支持（支持 * , - / 与数字）');
    await ctx.close();
  });

  test('a runaway regular expression times out and the page keeps answering', async () => {
    const { page, ctx, errors } = await newPage();
    await openTool(page, 'regex');
    await fill(page, 'rx.t', 'a'.repeat(30) + 'b');
    await fill(page, 'rx.p', '(a+)+$');
    const answered = await Promise.race([
      page.evaluate(() => new Promise((r) => setTimeout(() => r(document.title !== undefined), 400))),
      new Promise((r) => setTimeout(() => r(false), 2000)),
    ]);
    assert.equal(answered, true, 'the page did not answer within 2 s');
    await page.waitForFunction(() => document.querySelector('#tl-res .t-err')?.textContent === '匹配超时（超过 1 秒），请简化表达式', null, { timeout: 5000 });
    // A fresh worker serves the next pattern.
    await fill(page, 'rx.p', 'a{3}');
    await page.waitForFunction(() => document.querySelector('#tl-res .t-ok')?.textContent === '命中 10 处');
    // A pattern matching the empty string yields one empty match per position.
    await fill(page, 'rx.t', 'xyz');
    await fill(page, 'rx.p', '(a)*');
    await page.waitForFunction(() => document.querySelector('#tl-res .t-ok')?.textContent === '命中 4 处');
    await fill(page, 'rx.p', '(');
    await page.waitForFunction(() => /^正则语法错误：/.test(document.querySelector('#tl-res .t-err')?.textContent ?? ''));
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('SQL, time, URL, case, lines, diff, colour, base, bytes, status codes', async () => {
    const { page, ctx, errors } = await newPage();
    await openTool(page, 'sql');
    await fill(page, 'sql.in', "select 'a  b' as x, -- first column\n  name, \"order  by\" from t where a = 1 and b = 'x''  y'");
    assert.equal((await run(page, '[data-act="sql-fmt"]')).out,
      "SELECT 'a  b' as x,\n  -- first column\n  name,\n  \"order  by\"\nFROM t\nWHERE a = 1\n  AND b = 'x''  y'");
    const sample = (await run(page, '[data-act="sql-sample"]')).out.split('\n');
    assert.ok(sample.includes('LEFT JOIN users u'), sample.join('\n'));
    assert.ok(sample.includes('  o.order_no,'));
    assert.ok(sample.some((l) => /^ {2}AND /.test(l)));

    await openTool(page, 'time');
    const at = async (v) => { await fill(page, 'time.ts', v); return run(page, '[data-act="time-conv"]'); };
    for (const v of ['1763875200', '1763875200000', '2025-11-23T05:20:00.000Z', '2025-11-23T00:20:00-05:00']) {
      assert.equal((await at(v)).kv['Unix 秒'], '1763875200', v);
    }
    assert.equal((await at('12345')).kv['Unix 毫秒'], '12345000');
    assert.match((await at(String(Math.floor(Date.now() / 1000) + 3 * 86400 + 600))).kv['相对现在'], /^3 天后$/);
    assert.match((await at(String(Math.floor(Date.now() / 1000) + 600))).kv['相对现在'], /^(9|10) 分钟后$/);
    assert.equal((await at('yesterday-ish')).err, '无法识别的时间格式');

    await openTool(page, 'url');
    await fill(page, 'url.in', 'gitlab.corp:8443/api?x=1&x=2');
    const u = await run(page, '[data-act="url-run"]');
    assert.equal(u.kv['主机'], 'gitlab.corp:8443');
    assert.equal(u.kv['路径'], '/api');
    assert.equal(u.ok, '解析成功 · 2 个查询参数');
    const many = Array.from({ length: 250 }, (_, i) => `k${i}=${i}`).join('&');
    await fill(page, 'url.in', `https://corp.example/q?${many}`);
    const m = await run(page, '[data-act="url-run"]');
    assert.equal(m.ok, '解析成功 · 250 个查询参数');
    assert.equal(m.kv['参数 k199'], '199');
    assert.equal(m.kv['参数 k200'], undefined);
    assert.equal(await page.textContent('#url-more'), '还有 50 个参数未列出');
    await fill(page, 'url.in', 'mailto:ops@corp.example');
    assert.equal((await run(page, '[data-act="url-run"]')).kv['协议'], 'mailto:');
    await fill(page, 'url.in', 'http://[::1');
    assert.equal((await run(page, '[data-act="url-run"]')).err, '无法解析的 URL');

    await openTool(page, 'case');
    await fill(page, 'case.in', 'HTTPServerError');
    const c = await result(page);
    assert.equal(c.kv.snake_case, 'http_server_error');
    assert.equal(c.kv.camelCase, 'httpServerError');

    await openTool(page, 'lines');
    await page.check('[data-mem="lines.dedupe"]');
    await page.check('[data-mem="lines.sort"]');
    await fill(page, 'lines.in', 'b\na\nb\nc');
    assert.equal((await result(page)).out, 'a\nb\nc');

    await openTool(page, 'diff');
    await fill(page, 'diff.a', 'x\ny');
    await fill(page, 'diff.b', 'x\ny');
    assert.equal((await run(page, '[data-act="diff-run"]')).ok, '完全一致');
    await fill(page, 'diff.b', 'x\nz\ny');
    assert.match((await run(page, '[data-act="diff-run"]')).text, /\+1 −0 · 共 1 处差异/);
    await fill(page, 'diff.a', 'l\n'.repeat(601));
    assert.equal((await run(page, '[data-act="diff-run"]')).err, '文本过长（各限 600 行），请分段对比');

    await openTool(page, 'color');
    await fill(page, 'color.hex', 'rgb(300, 0, 0)');
    assert.equal((await result(page)).kv.HEX, '#FF0000');
    await fill(page, 'color.hex', '#0f0');
    assert.equal((await result(page)).kv.HSL, 'hsl(120, 100%, 50%)');
    await fill(page, 'color.hex', 'nope');
    assert.equal((await result(page)).err, '无法识别的颜色格式');

    await openTool(page, 'base');
    await page.selectOption('[data-mem="base.f"]', '16');
    for (const v of ['ff', '0xff']) {
      await fill(page, 'base.v', v);
      const b = await run(page, '[data-act="base-run"]');
      assert.deepEqual([b.kv['二进制'], b.kv['八进制'], b.kv['十进制'], b.kv['十六进制'], b.kv['位宽']], ['11111111', '377', '255', 'FF', '8 bit']);
    }
    await fill(page, 'base.v', 'fg');
    assert.equal((await run(page, '[data-act="base-run"]')).err, '不是合法的 16 进制数值');

    await openTool(page, 'bytes');
    const by = await result(page);
    assert.deepEqual([by.kv.KiB, by.kv.B, by.kv.bits], ['1024', '1048576', '8388608']);
    await page.uncheck('[data-mem="bytes.bin"]');
    assert.equal((await result(page)).kv.KB, '1000');

    await openTool(page, 'http');
    const codes = async (q) => { await page.fill('#http-q', q); return page.$$eval('.tl-http b', (els) => els.map((e) => e.textContent)); };
    assert.deepEqual(await codes('限流'), ['429']);
    assert.deepEqual(await codes('50'), ['500', '501', '502', '503', '504', '505']);
    await codes('nothing-like-this');
    assert.equal((await result(page)).err, '没有匹配的状态码');
    assert.deepEqual(errors, []);
    await ctx.close();
  });
});
