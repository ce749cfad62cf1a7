// The command cheat sheet and the link board: the built-in library, user
// commands, undo, and tags that are added, renamed, merged and deleted;
// links open through the host, and only web addresses open at all.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { hosted, until } from '../lib/bridge.mjs';
import { STORE_KEY, makeDoc, openPage, pageEnv, readDoc, settled, toasts } from '../lib/page.mjs';

let env;
before(async () => { env = await pageEnv(); });
after(async () => { await env?.close(); });

const stored = (doc) => ({ stored: { [STORE_KEY]: JSON.stringify(doc) } });
const rows = (page) => page.$$eval('.cm-row .cm-cmd', (els) => els.map((e) => e.textContent));
const chips = (page) => page.$$eval('.cm-chips .fx-chip', (els) => els.map((e) => e.textContent));

describe('commands', () => {
  test('a fresh document shows the built-in library; on 15 March the command of the day is ss -lntp', async () => {
    const ctx = await env.browser.newContext({ viewport: { width: 1280, height: 800 }, timezoneId: 'Asia/Shanghai' });
    await ctx.clock.install({ time: Date.parse('2026-03-15T10:00:00+08:00') });
    const { page, errors } = await openPage(env, { context: ctx });
    await page.click('#side-nav [data-view="commands"]');
    assert.equal((await rows(page)).length, 76);
    assert.deepEqual(await chips(page), ['全部76', 'Linux14', '网络12', 'Docker8', 'K8s10', 'Git8', 'Nginx4', 'MySQL6', 'JVM6', '文本8']);
    assert.equal(await page.textContent('.cm-day code'), 'ss -lntp');
    assert.equal(await page.getAttribute('#cmd-q', 'placeholder'), '搜索命令或用途… 共 76 条');
    await page.fill('#cmd-q', 'TIME_WAIT');
    assert.deepEqual(await rows(page), ['ss -s', 'ss -ant state time-wait | wc -l']);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'cmd-q', 'the search keeps focus');
    await page.click('.cm-day [data-act="cmd-day-next"]');
    assert.notEqual(await page.textContent('.cm-day code'), 'ss -lntp');
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('a command under a new category goes first and its chip leads; a blank command is refused', async () => {
    const { page, ctx } = await openPage(env);
    await ctx.grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.click('#side-nav [data-view="commands"]');
    await page.click('.cm-chips [data-c="Git"]');
    await page.click('[data-act="cmd-new"]');
    assert.equal(await page.inputValue('#cmd-cat-in'), 'Git', 'the current category is suggested');
    await page.click('[data-act="cmd-save"]');
    await until(async () => (await toasts(page)).includes('命令不能为空'), 'the refusal');
    await page.fill('#cmd-cat-in', '其他');
    await page.fill('#cmd-cmd-in', '  echo "$HOME" <tag>  ');
    await page.fill('#cmd-desc-in', ' 看家目录 ');
    await page.click('[data-act="cmd-save"]');
    await settled(page);
    const [c] = (await readDoc(page)).commands;
    assert.deepEqual([c.cat, c.cmd, c.desc, c.custom], ['其他', 'echo "$HOME" <tag>', '看家目录', true]);
    await page.click('.cm-chips [data-c="all"]');
    assert.equal((await rows(page))[0], 'echo "$HOME" <tag>');
    assert.deepEqual((await chips(page)).slice(0, 2), ['全部77', '其他1']);
    await page.locator('.cm-row').nth(0).locator('[data-act="copy"]').click();
    await until(async () => (await page.evaluate(() => navigator.clipboard.readText())) === 'echo "$HOME" <tag>', 'the exact copy');
    await ctx.close();
  });

  test('delete happens at once; undo puts the command back at its place', async () => {
    const doc = makeDoc();
    doc.commands = ['a', 'b', 'c'].map((x) => ({ id: x, cat: 'Git', cmd: 'git ' + x, desc: '', custom: false }));
    const { page, ctx } = await openPage(env, stored(doc));
    await page.click('#side-nav [data-view="commands"]');
    await page.locator('.cm-row').nth(1).locator('[data-act="cmd-del"]').click();
    assert.deepEqual(await rows(page), ['git a', 'git c']);
    await settled(page);
    assert.deepEqual((await readDoc(page)).commands.map((c) => c.id), ['a', 'c']);
    assert.ok((await toasts(page)).includes('已删除该命令'));
    await page.click('#toasts [data-act="toast-act"]');
    await settled(page);
    assert.deepEqual((await readDoc(page)).commands.map((c) => c.id), ['a', 'b', 'c']);
    assert.deepEqual(await rows(page), ['git a', 'git b', 'git c']);
    await ctx.close();
  });
});

function linkDoc() {
  const doc = makeDoc();
  doc.linkGroups = ['运维', '监控', '办公', '空'];
  doc.links = [
    { id: 'l1', title: 'Grafana', url: 'https://grafana.corp.example/', group: '运维', desc: '', icon: 'target' },
    { id: 'l2', title: 'Kibana', url: 'http://kibana.corp.example/', group: '运维', desc: '', icon: 'search' },
    { id: 'l3', title: 'Prometheus', url: 'http://prom.corp.example/', group: '运维', desc: '', icon: 'server' },
    { id: 'l4', title: 'Zabbix', url: 'http://zabbix.corp.example/', group: '监控', desc: '', icon: 'nope"><img id=evil>' },
    { id: 'l5', title: 'Evil', url: 'javascript:window.__ran=1', group: '办公', desc: '', icon: 'link' },
  ];
  return doc;
}

async function openLinks(opts) {
  const p = await openPage(env, opts ?? stored(linkDoc()));
  await p.page.click('#side-nav [data-view="links"]');
  return p;
}
const tabs = (page) => page.$$eval('.lk-tab .lk-tn', (els) => els.map((e) => e.textContent));
const groupsOf = async (page) => Object.fromEntries((await readDoc(page)).links.map((l) => [l.id, l.group]));

describe('links', () => {
  test('a link needs a name and an address beyond http://; its new tag joins the tab bar', async () => {
    const { page, ctx, errors } = await openLinks(stored(makeDoc()));
    assert.match(await page.textContent('#view'), /还没有站点/);
    await page.click('.lk-note [data-act="link-new"]');
    assert.deepEqual([await page.inputValue('#lk-url'), await page.inputValue('#lk-group')], ['http://', '办公协同']);
    await page.fill('#lk-title', 'GitLab');
    await page.click('[data-act="link-save"]');
    await until(async () => (await toasts(page)).includes('名称和地址不能为空'), 'the refusal');
    assert.equal(await page.evaluate(() => cvTest.S.links.length), 0);
    await page.fill('#lk-url', ' https://gitlab.corp.example/ ');
    await page.fill('#lk-group', ' 研发 ');
    await page.click('[data-act="link-save"]');
    await settled(page);
    const doc = await readDoc(page);
    assert.deepEqual(doc.linkGroups, ['研发']);
    assert.deepEqual([doc.links[0].title, doc.links[0].url, doc.links[0].group], ['GitLab', 'https://gitlab.corp.example/', '研发']);
    assert.equal(await page.textContent('.lk-card small'), 'gitlab.corp.example/');
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  const deletions = [
    // tag, the links it held, the tag list after
    ['运维', ['l1', 'l2', 'l3'], ['监控', '办公', '空', '未分组']],
    ['空', [], ['运维', '监控', '办公']],
  ];
  for (const [tag, moved, after] of deletions) {
    test(`deleting the tag ${tag} moves its ${moved.length} links to 未分组`, async () => {
      const { page, ctx } = await openLinks();
      await page.click(`.lk-tab[data-tab="${tag}"]`);
      await page.click(`.lk-tab[data-tab="${tag}"] .lk-x`);
      assert.match(await page.textContent('#modal .confirm-msg'), new RegExp(`其下 ${moved.length} 个站点将归入「未分组」`));
      await page.click('[data-act="confirm-ok"]');
      await settled(page);
      const doc = await readDoc(page);
      assert.deepEqual(doc.linkGroups, after);
      for (const l of doc.links) assert.equal(l.group === '未分组', moved.includes(l.id), l.id);
      assert.deepEqual(await tabs(page), after);
      assert.equal(await page.getAttribute('.lk-tab.on', 'data-g'), 'all', 'the deleted tab falls back to 全部');
      await ctx.close();
    });
  }

  test('renaming a tag: to a free name in place, to an existing one merges into it', async () => {
    const { page, ctx } = await openLinks();
    await page.click('.lk-tab[data-tab="运维"]');
    await page.dblclick('.lk-tab[data-tab="运维"] .lk-tn');
    assert.equal(await page.textContent('#modal .md-h b'), '重命名标签');
    await page.fill('#lt-name', '运维平台');
    await page.press('#lt-name', 'Enter');
    await settled(page);
    assert.deepEqual((await readDoc(page)).linkGroups, ['运维平台', '监控', '办公', '空']);
    assert.equal(await page.getAttribute('.lk-tab.on', 'data-g'), '运维平台', 'the open tab follows the rename');

    await page.dblclick('.lk-tab[data-tab="运维平台"] .lk-tn');
    await page.fill('#lt-name', ' 监控 ');
    await page.click('[data-act="link-tab-save"]');
    await settled(page);
    const doc = await readDoc(page);
    assert.deepEqual(doc.linkGroups, ['监控', '办公', '空'], '监控 keeps its place');
    assert.deepEqual(await groupsOf(page), { l1: '监控', l2: '监控', l3: '监控', l4: '监控', l5: '办公' });
    assert.ok((await toasts(page)).includes('已合并到「监控」'));
    assert.equal(await page.getAttribute('.lk-tab.on', 'data-g'), '监控');

    // A new tag named like an existing one only shows that tab.
    await page.click('[data-act="link-tab-new"]');
    await page.fill('#lt-name', '办公');
    await page.click('[data-act="link-tab-save"]');
    assert.ok((await toasts(page)).includes('已存在同名标签'));
    assert.equal(await page.getAttribute('.lk-tab.on', 'data-g'), '办公');
    assert.deepEqual(await tabs(page), ['监控', '办公', '空']);
    await ctx.close();
  });

  test('a card click asks the host to open its address; a javascript: address opens nothing', async () => {
    const { page, ctx, errors } = await hosted(env, stored(linkDoc()));
    await page.click('#side-nav [data-view="links"]');
    const asked = [];
    await page.route('**/api/open', (route) => {
      asked.push(JSON.parse(route.request().postData()).url);
      return route.fulfill({ status: 200, json: { ok: true } });
    });
    await page.evaluate(() => { window.__opened = []; window.open = (...a) => { window.__opened.push(a); return null; }; });
    assert.equal(await page.locator('#evil').count(), 0, 'an icon name is never markup');
    await page.click('.lk-card[data-id="l1"] .lk-t');
    await until(() => asked.length === 1, 'the open request');
    assert.deepEqual(asked, ['https://grafana.corp.example/']);
    await page.click('.lk-card[data-id="l5"] .lk-t');
    await until(async () => (await toasts(page)).includes('只能打开 http / https 地址'), 'the refusal');
    assert.deepEqual(asked, ['https://grafana.corp.example/']);
    assert.deepEqual(await page.evaluate(() => [window.__opened.length, window.__ran]), [0, undefined]);
    // The edit button on a card edits and opens nothing.
    await page.click('.lk-card[data-id="l1"] [data-act="link-edit"]');
    assert.equal(await page.inputValue('#lk-url'), 'https://grafana.corp.example/');
    assert.equal(asked.length, 1);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('deleting a link from its dialog, then undo, puts it back at its place', async () => {
    const { page, ctx } = await openLinks();
    await page.click('.lk-card[data-id="l2"] [data-act="link-edit"]');
    await page.click('#modal [data-act="link-del"]');
    await settled(page);
    assert.deepEqual((await readDoc(page)).links.map((l) => l.id), ['l1', 'l3', 'l4', 'l5']);
    await page.click('#toasts [data-act="toast-act"]');
    await settled(page);
    assert.deepEqual((await readDoc(page)).links.map((l) => l.id), ['l1', 'l2', 'l3', 'l4', 'l5']);
    await ctx.close();
  });
});
