// Snippets and prompts: saving rules, what a card and a dialog show, language
// chips from the data, exact copies, and slots filled literally.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { until } from '../lib/bridge.mjs';
import { STORE_KEY, makeDoc, openPage, pageEnv, readDoc, settled, toasts } from '../lib/page.mjs';

let env;
before(async () => { env = await pageEnv(); });
after(async () => { await env?.close(); });

async function open(doc, view) {
  const p = await openPage(env, { stored: { [STORE_KEY]: JSON.stringify(doc) } });
  await p.ctx.grantPermissions(['clipboard-read', 'clipboard-write']);
  await p.page.click(`#side-nav [data-view="${view}"]`);
  return p;
}
const clipboard = (page) => page.evaluate(() => navigator.clipboard.readText());
const snip = (id, lang, code, extra) => ({ id, title: 'T ' + id, code, lang, desc: '', tags: [], updatedAt: 1, ...extra });

// Markup a user's code could smuggle in, and replacement patterns.
const NASTY = '</textarea><script>window.__ran = 1</script>\n<img src=x onerror="window.__ran=2">\n  $& $` $\' \t';

describe('snippets', () => {
  test('saving needs a title and a code that is not blank; the code is kept as typed', async () => {
    const { page, ctx, errors } = await open(makeDoc(), 'snippets');
    await page.click('.fx-bar [data-act="snip-new"]');
    for (const [title, code] of [['', 'echo 1'], ['空代码', '  \n\t ']]) {
      await page.fill('#snip-title', title);
      await page.fill('#snip-code', code);
      await page.click('[data-act="snip-save"]');
      await until(async () => (await toasts(page)).includes('标题和代码不能为空'), 'the refusal');
      assert.equal(await page.isVisible('#snip-code'), true, 'the dialog stays open');
    }
    await page.fill('#snip-title', '  坏代码  ');
    await page.fill('#snip-code', NASTY);
    await page.selectOption('#snip-lang', 'bash');
    await page.fill('#snip-tags', 'a, b，c  d');
    await page.click('[data-act="snip-save"]');
    await settled(page);
    const [s] = (await readDoc(page)).snippets;
    assert.deepEqual([s.title, s.code, s.lang, s.tags], ['坏代码', NASTY, 'bash', ['a', 'b', 'c', 'd']]);
    assert.equal(await page.evaluate(() => window.__ran), undefined);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('a 20-line snippet: 8 lines on its card, all 20 in its dialog', async () => {
    const code = Array.from({ length: 20 }, (_, i) => `line ${i + 1}`).join('\n');
    const doc = makeDoc();
    doc.snippets = [snip('s1', 'go', code)];
    const { page, ctx } = await open(doc, 'snippets');
    assert.deepEqual((await page.textContent('.sn-card .sn-code')).split('\n'), code.split('\n').slice(0, 8));
    await page.click('.sn-card b');
    assert.equal(await page.textContent('#snip-full'), code);
    assert.match(await page.textContent('.sn-meta'), / · 20 行$/);
    await ctx.close();
  });

  test('language chips list only the languages in use, in their fixed order', async () => {
    const doc = makeDoc();
    doc.snippets = [snip('a', 'sql', 'select 1'), snip('b', 'go', 'x'), snip('c', 'sql', 'select 2')];
    const { page, ctx } = await open(doc, 'snippets');
    assert.deepEqual(await page.$$eval('.sn-langs .fx-chip', (els) => els.map((e) => e.textContent)), ['全部3', 'go1', 'sql2']);
    await page.click('.sn-langs [data-l="sql"]');
    assert.deepEqual(await page.$$eval('.sn-card', (els) => els.map((e) => e.dataset.id)), ['a', 'c']);
    await ctx.close();
  });

  test('copy puts the code on the clipboard exactly; the dialog shows it as text', async () => {
    const doc = makeDoc();
    doc.snippets = [snip('s1', 'bash', NASTY, { title: '<b id=t>x</b>' })];
    const { page, ctx, errors } = await open(doc, 'snippets');
    await page.click('.sn-card [data-act="snip-copy"]');
    await until(async () => (await toasts(page)).includes('片段已复制 · <b id=t>x</b>'), 'the copy toast');
    assert.equal(await clipboard(page), NASTY);
    await page.evaluate(() => navigator.clipboard.writeText(''));
    await page.click('.sn-card .sn-code');
    assert.equal(await page.textContent('#snip-full'), NASTY);
    await page.click('#modal [data-act="snip-copy"]');
    await until(async () => (await clipboard(page)) === NASTY, 'the dialog copy');
    assert.deepEqual(await page.evaluate(() => [window.__ran, document.querySelectorAll('#t, #view img, #modal img').length]), [undefined, 0]);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('delete asks, and undo puts the snippet back at its place', async () => {
    const doc = makeDoc();
    doc.snippets = [snip('a', 'go', 'a', { updatedAt: 3 }), snip('b', 'go', 'b', { updatedAt: 2 }), snip('c', 'go', 'c', { updatedAt: 1 })];
    const { page, ctx } = await open(doc, 'snippets');
    await page.click('.sn-card[data-id="b"] .sn-code');
    await page.click('#modal [data-act="snip-del"]');
    await page.click('[data-act="confirm-ok"]');
    await settled(page);
    assert.deepEqual((await readDoc(page)).snippets.map((s) => s.id), ['a', 'c']);
    await page.click('#toasts [data-act="toast-act"]');
    await settled(page);
    assert.deepEqual((await readDoc(page)).snippets.map((s) => s.id), ['a', 'b', 'c']);
    await ctx.close();
  });
  test('an undo after a workspace switch puts the snippet back in its own workspace', async () => {
    const spaces = [{ id: 'sp-main', name: '默认工作区', color: '#22d3ee', createdAt: 1 }, { id: 'sp-b', name: '乙', color: '#a78bfa', createdAt: 2 }];
    const doc = makeDoc({ spaces });
    doc.snippets = [snip('a', 'go', 'a'), snip('b', 'go', 'b')];
    const { page, ctx } = await open(doc, 'snippets');
    await page.click('.sn-card[data-id="a"] .sn-code');
    await page.click('#modal [data-act="snip-del"]');
    await page.click('[data-act="confirm-ok"]');
    await page.evaluate(() => cvTest.switchSpace('sp-b', true));
    await page.click('#toasts [data-act="toast-act"]');
    await settled(page);
    const stored = await readDoc(page);
    assert.equal(stored.activeSpace, 'sp-b');
    assert.deepEqual(stored.snippets, [], 'nothing lands in the workspace now shown');
    assert.deepEqual(stored.spaceData['sp-main'].snippets.map((x) => x.id), ['a', 'b']);
    await ctx.close();
  });
});

describe('prompts', () => {
  const BODY = '系统：{{系统}}\n接口：{{接口}}\n再提一次 {{系统}}。';
  const prompt = (id, uses, extra) => ({ id, uses, title: '提示 ' + id, body: BODY, cat: '架构设计', updatedAt: 1, ...extra });

  test('slots are counted once each; filling one with $&x replaces both occurrences literally', async () => {
    const doc = makeDoc();
    doc.prompts = [prompt('p1', 0)];
    const { page, ctx, errors } = await open(doc, 'prompts');
    assert.equal(await page.textContent('.pm-card .pm-n'), '2 个变量');
    await page.click('.pm-card .pm-t');
    assert.deepEqual(await page.$$eval('.pm-var-row code', (els) => els.map((e) => e.textContent)), ['{{系统}}', '{{接口}}']);
    const value = "$&x $` $' $1 {{接口}}";
    await page.fill('.pm-var[data-i="0"]', '  ' + value + '  ');
    const want = `系统：${value}\n接口：{{接口}}\n再提一次 ${value}。`;
    assert.equal(await page.textContent('#pm-prev'), want);
    assert.equal(await page.textContent('#modal [data-act="pm-copy-final"]'), '复制（含填充）');
    await page.click('#modal [data-act="pm-copy-final"]');
    await until(async () => (await page.evaluate(() => navigator.clipboard.readText())) === want, 'the filled copy');
    await settled(page);
    assert.equal((await readDoc(page)).prompts[0].uses, 1);
    // A slot cleared again shows its placeholder.
    await page.fill('.pm-var[data-i="0"]', '   ');
    assert.equal(await page.textContent('#pm-prev'), BODY);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('copying from a card raises uses and moves the prompt ahead of those used less', async () => {
    const doc = makeDoc();
    doc.prompts = [prompt('once', 1, { body: '甲' }), prompt('never', 0, { body: '乙 $&' })];
    const { page, ctx } = await open(doc, 'prompts');
    const order = () => page.$$eval('.pm-card', (els) => els.map((e) => e.dataset.id));
    assert.deepEqual(await order(), ['once', 'never']);
    for (let i = 0; i < 2; i++) await page.click('.pm-card[data-id="never"] [data-act="pm-copy"]');
    await until(async () => (await order())[0] === 'never', 'the new order');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '乙 $&');
    assert.equal(await page.textContent('.pm-card[data-id="never"] .pm-f span'), '已用 2 次');
    await settled(page);
    assert.deepEqual((await readDoc(page)).prompts.map((p) => [p.id, p.uses]), [['once', 1], ['never', 2]]);
    await ctx.close();
  });

  test('saving needs title and body; a blank category saves as 未分类; a new prompt goes first', async () => {
    const doc = makeDoc();
    doc.prompts = [prompt('old', 0)];
    const { page, ctx } = await open(doc, 'prompts');
    await page.click('.fx-bar [data-act="pm-new"]');
    assert.equal(await page.inputValue('#pm-cat-in'), '架构设计');
    await page.fill('#pm-title', '评审');
    await page.fill('#pm-body', '   ');
    await page.click('[data-act="pm-save"]');
    await until(async () => (await toasts(page)).includes('标题和正文不能为空'), 'the refusal');
    await page.fill('#pm-body', '  请评审 {{方案}}  ');
    await page.fill('#pm-cat-in', '  ');
    await page.click('[data-act="pm-save"]');
    await settled(page);
    const [p] = (await readDoc(page)).prompts;
    assert.deepEqual([p.title, p.body, p.cat, p.uses], ['评审', '请评审 {{方案}}', '未分类', 0]);
    await ctx.close();
  });
});
