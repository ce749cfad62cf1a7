// What the page-and-host protocol tests share: the host's form, asked for and
// read back over HTTP, and the page's form as the page shows it.
import assert from 'node:assert/strict';
import { request } from './host.mjs';
import { openPage } from './page.mjs';

// The quick bar's size in CSS pixels at 96 dpi.
export const BAR = { width: 780, height: 480 };

// A POST the host must accept; its decoded reply.
export async function post(path, body) {
  const r = await request({ method: 'POST', path, body: JSON.stringify(body) });
  assert.equal(r.status, 200, `${path}: ${r.body}`);
  return JSON.parse(r.body);
}

export async function hostMode() {
  return JSON.parse((await request({ path: '/api/mode' })).body).mode;
}

export const mode = (page) => page.getAttribute('html', 'data-mode');
export const waitMode = (page, m) =>
  page.waitForFunction((want) => document.documentElement.dataset.mode === want, m, { timeout: 10000 });

// The page opened inside the host and recognised by it.
export async function hosted(env, opts = {}) {
  const p = await openPage(env, opts);
  await p.page.waitForFunction(() => document.documentElement.dataset.host === '1', null, { timeout: 10000 });
  return p;
}

// Polls until check() returns a true value; the machine may be slow, so no
// step of the protocol is held to a deadline here.
export async function until(check, what, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) assert.fail(`waited ${ms} ms for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
