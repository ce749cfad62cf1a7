// Playwright helpers for the page tier: one host and one browser per test file,
// a fresh browser context (own local storage) per test.
import { readFileSync } from 'node:fs';
import { chromium } from 'playwright-core';
import { PORT, killAll, startHost, stopHost } from './host.mjs';

export const URL = `http://127.0.0.1:${PORT}/`;
export const STORE_KEY = 'deskloom.v1';

export const CHROMIUM_ARGS = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// Every page of this browser asks for the page's test hook before its scripts
// run: window.cvTest then holds what the tests read and call (S, R, save, …),
// and markup that reaches the page as text is reported as a console error;
// newContext({ testHook: false }) leaves it out.
// The page keeps its data in local storage (as opened from a file), whose
// saves these tests read, unless newContext({ hostStore: true }): then it
// keeps it in the host's store.
export async function launchBrowser() {
  const browser = await chromium.launch({ executablePath: process.env.CORVALIN_CHROMIUM ?? '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS });
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async ({ testHook = true, hostStore = false, ...options } = {}) => {
    const ctx = await newContext(options);
    if (!hostStore) await ctx.addInitScript(() => { window.cvStore = 'local'; });
    if (testHook) await ctx.addInitScript(() => { window.cvTest = 'watch'; });
    return ctx;
  };
  return browser;
}

// Starts the host and a browser; returns an env whose close() ends both.
export async function pageEnv() {
  const host = await startHost();
  const browser = await launchBrowser();
  return {
    host,
    browser,
    async close() {
      await browser.close().catch(() => {});
      if (host.running()) await stopHost(host).catch(() => {});
      await killAll();
    },
  };
}

// Opens the page in a new context. `stored` ({key: text}) is put into local
// storage before the page's first script runs (first load only); `session` the
// same for per-tab storage. `init` is extra script run before the page's own.
export async function openPage(env, { stored, session, viewport = { width: 1280, height: 800 }, init, context } = {}) {
  const ctx = context ?? await env.browser.newContext({ viewport, acceptDownloads: true });
  if (!context && (stored || session)) {
    await ctx.addInitScript(([st, se]) => {
      if (sessionStorage.getItem('__test_seeded')) return;
      sessionStorage.setItem('__test_seeded', '1');
      for (const [k, v] of Object.entries(st || {})) localStorage.setItem(k, v);
      for (const [k, v] of Object.entries(se || {})) sessionStorage.setItem(k, v);
    }, [stored, session]);
  }
  if (init) await ctx.addInitScript(init);
  const page = await ctx.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push('pageerror: ' + e.message));
  page.on('console', (m) => { if (m.type() === 'error') errors.push('console: ' + m.text()); });
  await page.goto(URL);
  // Attached, not visible: in the quick bar and ball forms the shell is hidden.
  await page.waitForSelector('#side-nav .nv', { state: 'attached' });
  return { page, ctx, errors };
}

export async function readDoc(page) {
  const text = await page.evaluate((k) => localStorage.getItem(k), STORE_KEY);
  return text === null ? null : JSON.parse(text);
}

// Waits for the debounced save to reach storage.
export async function settled(page) {
  await page.waitForFunction(() => !document.getElementById('sync-dot').classList.contains('busy'), null, { timeout: 10000 });
}

export async function toasts(page) {
  return page.$$eval('#toasts .toast .t-msg', (els) => els.map((e) => e.textContent));
}

// Runs fn (which triggers a download) and returns {name, text}.
export async function download(page, fn) {
  const [dl] = await Promise.all([page.waitForEvent('download'), fn()]);
  const path = await dl.path();
  return { name: dl.suggestedFilename(), text: readFileSync(path, 'utf8') };
}

// A valid document with n tasks and notes in its one workspace.
// A page at a fixed moment in Asia/Shanghai, with `doc` stored and `view`
// remembered before the page's first script runs (first load only).
export async function openAt(env, doc, { time, view, viewport = { width: 1440, height: 900 } } = {}) {
  const context = await env.browser.newContext({ viewport, timezoneId: 'Asia/Shanghai', acceptDownloads: true });
  await context.clock.install({ time });
  await context.addInitScript(([text, v]) => {
    if (sessionStorage.getItem('__seeded')) return;
    sessionStorage.setItem('__seeded', '1');
    localStorage.setItem('deskloom.v1', text);
    if (v) sessionStorage.setItem('deskloom.view', v);
  }, [JSON.stringify(doc), view]);
  const opened = await openPage(env, { context });
  return { ...opened, ctx: context };
}

// A task record with every member, as the page writes one.
export function taskAt(now, id, over = {}) {
  return { id, createdAt: now - 5 * 86400000, doneAt: null, order: 0, title: '任务 ' + id, desc: '', status: 'todo', pri: 'P2', proj: '',
    due: null, start: null, tags: [], subs: [], ...over };
}

export function makeDoc({ tasks = 0, notes = 0, spaces } = {}) {
  const sp = spaces ?? [{ id: 'sp-main', name: '默认工作区', color: '#22d3ee', createdAt: 1 }];
  const doc = {
    v: 1, projects: [], tasks: [], notes: [], snippets: [], prompts: [], links: [], linkGroups: [], commands: [],
    savedViews: [], weeklyDrafts: {}, settings: { name: '测试', role: 'r', theme: 'dark', accent: 'cyan', sound: false, sideMini: false,
      focusMin: 25, shortMin: 5, longMin: 15, autoBreak: true, qianwenUrl: 'https://example.com/' },
    pomoStats: { date: '2000-01-01', count: 0, totalMin: 0 }, habits: [], okrs: [],
    spaces: sp, activeSpace: sp[0].id, spaceData: {},
  };
  for (let i = 0; i < tasks; i++) {
    doc.tasks.push({ id: 't' + i, createdAt: 1, doneAt: null, order: i, title: '任务 ' + i, desc: '', status: 'todo', pri: 'P2', proj: '', due: null, start: null, tags: [], subs: [] });
  }
  for (let i = 0; i < notes; i++) doc.notes.push({ id: 'n' + i, title: '笔记 ' + i, cat: '杂记', pinned: false, updatedAt: 1, tags: [], body: '' });
  return doc;
}
