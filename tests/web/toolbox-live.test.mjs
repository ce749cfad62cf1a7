// The toolbox as you type: every tool recomputes on input, results never stand
// beside input they did not come from, large pastes stay out of the text area,
// favourite and recent tools on the start, and the tools added later.
import assert from 'node:assert/strict';
import { createHash, createHmac } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { pageEnv, readDoc, settled } from '../lib/page.mjs';
import { fill, openTool, toolboxPage } from '../lib/toolbox.mjs';

let env;
before(async () => { env = await pageEnv(); });
after(async () => { await env?.close(); });

const newPage = (opts) => toolboxPage(env, opts);
const resText = (page, id = 'tl-res') => page.$eval('#' + id, (el) => el.innerText);
// Waits until the result area says what it should (async tools settle a moment later).
const resMatch = (page, re, id = 'tl-res') => page.waitForFunction(([i, src]) => new RegExp(src).test(document.getElementById(i).innerText), [id, re.source]);

// [tool, field, typed text, what the result then says]: no button is pressed.
// Values from outside references: Python (base64, hashlib, ipaddress,
// datetime, json), openssl, Chromium's colour parsing.
const LIVE = [
  ['json', 'json.in', '[1,2,', /第 1 行，第 6 列附近/],
  ['json', 'json.in', '[1,\n tru]', /第 2 行，第 2 列附近/],
  ['json', 'json.in', '{"a":[1]}', /键 1 个 · 深度 2 层/],
  ['time', 'time.ts', '-86400', /1969-12-31 00:00:00/],
  ['time', 'time.ts', '2023-02-29 00:00:00', /无法识别的时间格式/],
  ['codec', 'codec.in', '中文', /5Lit5paH/],
  ['hash', 'hash.in', 'abc', /ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad/],
  ['base', 'base.v', '255', /11111111/],
  ['color', 'color.hex', 'hsl(120, 100%, 50%)', /#00FF00/],
  ['color', 'color.hex', 'rgb(255, 0, 2)', /hsl\(0, 100%, 50%\)/],
  ['bytes', 'bytes.v', '1,024', /1073741824/],
  ['jwt', 'jwt.in', 'Bearer eyJhbGciOiJub25lIn0.eyJzdWIiOiIxIn0.', /alg 为 none/],
  ['unicode', 'uni.in', '中', /\\u4e2d/],
  ['entity', 'ent.in', '<a>', /&lt;a&gt;/],
  ['uuid', 'uuid.n', '2', /^[0-9a-f-]{36}\n[0-9a-f-]{36}/],
  ['pwd', 'pwd.n', '1', /熵 ≈ \d+ bits/],
  ['diff', 'diff.a', 'x\ny', /−2 · 共 2 处差异/],
  ['case', 'case.in', 'café_crème', /caféCrème/],
  ['lines', 'lines.in', 'b\na', /输入 2 行 → 输出 2 条/],
  ['sql', 'sql.in', "select 'a\\' from t where x' from t", /SELECT 'a\\' from t where x'\nFROM t/],
  ['cron', 'cron.e', '*/15 9-18 * * 1-5', /每周一、二、三、四、五，9、10、11、12、13、14、15、16、17、18 点，每 15 分钟 执行/],
  ['url', 'url.in', 'https://admin:s3cret@h.example:8443/p', /用户名\s+admin[\s\S]*密码\s+s3cret/],
  ['cidr', 'cidr.in', '2001:db8::/32', /文档示例/],
  ['cidr', 'cidr.in', '010.1.1.1/24', /不接受前导 0/],
  ['yaml', 'yaml.in', 'a: 1\nb: [x, y]', /"b": \[\s*"x",\s*"y"\s*\]/],
  ['csv', 'csv.in', '[{"a":1,"b":"x,y"}]', /a,b\n1,"x,y"/],
  ['xml', 'xml.in', '<a><b>t</b></a>', /<a>\n  <b>t<\/b>\n<\/a>/],
  ['qr', 'qr.in', 'HELLO WORLD', /版本 1 · 21×21/],
  ['totp', 'totp.in', 'JBSWY3DPEHPK3PXP', /秒后更新/],
  ['ulid', 'ulid.p', '01ARYZ6S41TSV4RRFFQ69G5FAV', /2016-07-30T22:36:16\.385Z/, 'tl-res2'],
  ['chmod', 'chmod.in', 'rwsr-xr-x', /4755/],
];

describe('output as you type', () => {
  test('every tool recomputes on input, without a button', async () => {
    const { page, ctx, errors } = await newPage();
    for (const [tool, field, text, want, area = 'tl-res'] of LIVE) {
      await openTool(page, tool);
      await fill(page, field, text);
      await resMatch(page, want, area).catch(async () => assert.fail(`${tool} ${JSON.stringify(text)}: ${await resText(page, area)}`));
    }
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('a result never stands beside newer input: cron, and a hash typed key by key', async () => {
    const { page, ctx } = await newPage();
    await openTool(page, 'cron');
    await resMatch(page, /每 5 分钟/);
    await fill(page, 'cron.e', '*/15 9-18 * * 1-5');
    assert.doesNotMatch(await resText(page), /每 5 分钟/);
    await fill(page, 'cron.e', '0 0 31 2 *');
    assert.match(await resText(page), /未来一年内没有匹配的执行时间/);

    await openTool(page, 'hash');
    await page.click('[data-alg="SHA-512"]');
    await page.locator('[data-mem="hash.in"]').pressSequentially('the quick brown fox');
    const want = createHash('sha512').update('the quick brown fox').digest('hex');
    await resMatch(page, new RegExp(want));
    await page.fill('[data-mem="hash.key"]', 'key');
    // Node's crypto (OpenSSL): HMAC-SHA-512 with the key "key".
    const mac = createHmac('sha512', 'key').update('the quick brown fox').digest('hex');
    await resMatch(page, new RegExp('HMAC-SHA-512[\\s\\S]*' + mac));
    await ctx.close();
  });
});

describe('large inputs', () => {
  const bigJson = JSON.stringify(Array.from({ length: 9000 }, (_, i) => ({ id: i, name: '名称 ' + i, tags: ['x', 'y'] })), null, 2);

  test('a pasted megabyte stays out of the text area; 计算 gives its result', async () => {
    const { page, ctx, errors } = await newPage();
    await openTool(page, 'json');
    await page.$eval('[data-mem="json.in"]', (el, text) => {
      const dt = new DataTransfer();
      dt.setData('text/plain', text);
      el.focus();
      el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
    }, bigJson);
    await page.waitForSelector('[data-big="json.in"]');
    assert.match(await page.textContent('[data-big="json.in"]'), /已载入 \d+ KB · \d+ 行/);
    assert.equal(await page.$eval('[data-mem="json.in"]', (el) => el.value), '');
    assert.match(await resText(page), /输入较大（\d+ KB），不再逐键计算/);
    await page.click('[data-act="tool-run"]');
    await resMatch(page, /解析成功/);
    assert.match(await resText(page), new RegExp('原始 ' + bigJson.length + ' 字符'));

    // Back and in again: the text is still held, not put into the field.
    await page.click('[data-act="tool-back"]');
    await openTool(page, 'json');
    await page.waitForSelector('[data-big="json.in"]');
    await page.click('[data-act="tool-big-clear"]');
    assert.equal(await page.$('[data-big="json.in"]'), null);
    assert.equal(await page.evaluate(() => cvTest.R.toolMem['json.in']), '');
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('typed past the live limit, a tool waits for its button and says so', async () => {
    const { page, ctx } = await newPage();
    await openTool(page, 'case');
    await page.$eval('[data-mem="case.in"]', (el, v) => { el.value = v; el.dispatchEvent(new Event('input', { bubbles: true })); }, 'word '.repeat(30000));
    assert.match(await resText(page), /不再逐键计算，结果已清空/);
    await page.click('[data-act="tool-run"]');
    await resMatch(page, /word_word_word/);
    await ctx.close();
  });
});

describe('the toolbox start', () => {
  test('recent and favourite tools, kept in the settings, found by pinyin', async () => {
    const { page, ctx } = await newPage();
    await openTool(page, 'json');
    await openTool(page, 'time');
    await page.click('[data-act="tool-back"]');
    assert.deepEqual(await page.$$eval('.tl-shelf.recent .tl-mini', (els) => els.map((e) => e.dataset.t)), ['time', 'json']);
    await page.hover('.tl-tile[data-t="sql"]');
    await page.click('.tl-fav[data-t="sql"]');
    assert.deepEqual(await page.$$eval('.tl-shelf.fav .tl-mini', (els) => els.map((e) => e.dataset.t)), ['sql']);
    await settled(page);
    const doc = await readDoc(page);
    assert.deepEqual([doc.settings.toolFav, doc.settings.toolRecent], [['sql'], ['time', 'json']]);
    await page.reload();
    await page.click('#side-nav [data-view="tools"]');
    assert.deepEqual(await page.$$eval('.tl-shelf.fav .tl-mini', (els) => els.map((e) => e.dataset.t)), ['sql']);
    await page.fill('#tool-q', 'erweima');
    assert.deepEqual(await page.$$eval('.tl-tile', (els) => els.map((e) => e.dataset.t)), ['qr']);
    assert.equal(await page.$('.tl-shelves'), null, 'the start rows give way to a search');
    await ctx.close();
  });
});

describe('the tools added later', () => {
  test('YAML, CSV, XML, bcrypt, ULID and chmod', async () => {
    const { page, ctx, errors } = await newPage();
    await openTool(page, 'yaml');
    // PyYAML's safe_load of the YAML gives the same value as the JSON shown.
    await fill(page, 'yaml.in', 'a: 1\nb: [x, y]\nc: ~\nd: "yes"\ne:\n  - k: v\n');
    assert.deepEqual(JSON.parse(await page.textContent('#tl-out')), { a: 1, b: ['x', 'y'], c: null, d: 'yes', e: [{ k: 'v' }] });
    await fill(page, 'yaml.in', 'a: [1, 2\nb: 3');
    await resMatch(page, /YAML 解析失败（第 \d+ 行，第 \d+ 列）/);
    await page.click('[data-act="yaml-sample"]');
    await resMatch(page, /已转为 YAML/);
    assert.match(await page.textContent('#tl-out'), /FEATURE_X: 'yes'/);

    await openTool(page, 'csv');
    await fill(page, 'csv.in', 'host;port\n10.0.0.1;"80;81"');
    assert.deepEqual(JSON.parse(await page.textContent('#tl-out')), [{ host: '10.0.0.1', port: '80;81' }]);
    await fill(page, 'csv.in', 'a,b\n"open');
    await resMatch(page, /第 2 行有未闭合的引号/);

    await openTool(page, 'xml');
    await fill(page, 'xml.in', '<a><b></a>');
    await resMatch(page, /第 1 行，第 7 列附近）：结束标签 <\/a> 与开始标签 <b> 不匹配/);

    await openTool(page, 'bcrypt');
    // Made with Python's crypt (libxcrypt): crypt('correct horse', '$2b$04$abcdefghijklmnopqrstuu').
    await fill(page, 'bc.pw', 'correct horse');
    await fill(page, 'bc.hash', '$2b$04$abcdefghijklmnopqrstuujydOTSfIH/d5oUHpsygqV5X9xJLQc6e');
    await page.click('[data-act="bc-check"]');
    await resMatch(page, /^匹配/);
    await fill(page, 'bc.pw', 'correct horsE');
    await page.click('[data-act="bc-check"]');
    await resMatch(page, /^不匹配/);
    await fill(page, 'bc.cost', '4');
    await page.click('[data-act="bc-hash"]');
    await resMatch(page, /已生成 · \$2b · 成本 4/);
    await page.click('[data-act="bc-check"]');
    await resMatch(page, /^匹配/);

    await openTool(page, 'ulid');
    await page.selectOption('[data-mem="ulid.kind"]', 'uuid7');
    const ids = (await page.textContent('#tl-out')).split('\n');
    assert.equal(ids.length, 5);
    for (const id of ids) assert.match(id, /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);

    await openTool(page, 'chmod');
    await page.check('[data-mem="chmod.o.w"]');
    assert.equal(await page.inputValue('[data-mem="chmod.in"]'), '757');
    await fill(page, 'chmod.in', '1777');
    assert.equal(await page.isChecked('[data-mem="chmod.sticky"]'), true);
    assert.match(await resText(page), /rwxrwxrwt/);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('TOTP at a fixed time, and a QR code as PNG', async () => {
    const { page, ctx } = await newPage({ clock: 59 * 1000 });
    await openTool(page, 'totp');
    // RFC 6238 appendix B: SHA-1, T = 59 → 94287082.
    await fill(page, 'totp.in', 'otpauth://totp/ACME:ops?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&digits=8&issuer=ACME');
    await resMatch(page, /943 ?287082|94287082/);
    assert.match(await resText(page), /ACME · ops/);

    await openTool(page, 'qr');
    await fill(page, 'qr.in', 'https://corp.example/一二三');
    await resMatch(page, /版本 \d+/);
    const [dl] = await Promise.all([page.waitForEvent('download'), page.click('[data-act="qr-png"]')]);
    assert.equal(dl.suggestedFilename(), 'qrcode.png');
    const png = readFileSync(await dl.path());
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    await ctx.close();
  });
});
