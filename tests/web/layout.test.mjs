// The page as laid out: long names stay inside their cards, the topbar keeps
// every control reachable without overlaps, and text keeps its contrast in
// both themes. Screenshots go to CORVALIN_SCREENSHOT_DIR (default /tmp).
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { STORE_KEY, makeDoc, openPage, pageEnv, readDoc, settled } from '../lib/page.mjs';

const SHOTS = process.env.CORVALIN_SCREENSHOT_DIR ?? '/tmp';
mkdirSync(SHOTS, { recursive: true });

let env;
before(async () => { env = await pageEnv(); });
after(async () => { await env?.close(); });

const THEMES = ['dark', 'light'];
const LONG = '超长名称工作区'.repeat(43).slice(0, 300);
const TYPED = '生产环境运维与监控告警值班工作区名称很长';

function docWith(theme) {
  const doc = makeDoc({ tasks: 3 });
  doc.settings.theme = theme;
  doc.spaces.push({ id: 'sp-long', name: LONG, color: '#f472b6', createdAt: 2 });
  return doc;
}

const hostReady = (page) => page.waitForFunction(() => document.documentElement.dataset.host === '1');

// Every visible element's box that is not inside its container's box.
const escapes = (page, rows, container) => page.evaluate(([rowSel, boxSel]) => {
  const out = [];
  const inside = (a, b) => a.left >= b.left - 0.5 && a.right <= b.right + 0.5;
  for (const row of document.querySelectorAll(rowSel)) {
    const box = row.closest(boxSel).getBoundingClientRect();
    const rb = row.getBoundingClientRect();
    if (!inside(rb, box)) out.push('row ' + row.textContent.slice(0, 12));
    for (const el of row.querySelectorAll('*')) {
      const r = el.getBoundingClientRect();
      if (!r.width) continue;
      if (!inside(r, rb)) out.push((el.className.baseVal ?? el.className) + ' of ' + row.textContent.slice(0, 12));
    }
  }
  return out;
}, [rows, container]);

describe('long names', () => {
  for (const theme of THEMES) {
    for (const width of [1440, 780]) {
      test(`${theme}, ${width} px: a typed 20-character name and an imported 300-character one stay in their cards`, async () => {
        const { page, ctx, errors } = await openPage(env, {
          viewport: { width, height: width === 1440 ? 900 : 480 },
          stored: { [STORE_KEY]: JSON.stringify(docWith(theme)) },
        });
        await page.click('#side-nav [data-view="settings"]');
        await page.fill('#sp-name', TYPED + '多出来的字');
        assert.equal(await page.inputValue('#sp-name'), TYPED, 'the field takes 20 characters');
        await page.click('[data-act="space-create"]');
        await settled(page);
        assert.equal((await readDoc(page)).spaces.find((s) => s.id === 'sp-long').name, LONG, 'the imported name is kept whole');
        await page.waitForSelector('#space-card');
        await page.evaluate(() => document.getElementById('space-card').scrollIntoView());

        assert.deepEqual(await escapes(page, '#space-card .sp-line', '.card'), []);
        const geo = await page.evaluate(() => {
          const view = document.getElementById('view');
          const card = document.getElementById('space-card').getBoundingClientRect();
          const name = [...document.querySelectorAll('#space-card .sp-n')].find((n) => n.title.length === 300);
          return {
            viewFits: view.scrollWidth <= view.clientWidth,
            cardRight: card.right, vw: innerWidth,
            cut: name.scrollWidth > name.clientWidth && getComputedStyle(name).textOverflow === 'ellipsis',
          };
        });
        assert.ok(geo.viewFits, 'nothing scrolls sideways');
        assert.ok(geo.cardRight <= geo.vw, `card ends at ${geo.cardRight} of ${geo.vw}`);
        assert.ok(geo.cut, 'the long name is cut with an ellipsis');
        await page.screenshot({ path: join(SHOTS, `corvalin-settings-long-${theme}-${width}.png`) });

        // The long one active: the topbar chip and the switch dialog cut it too.
        await page.evaluate(() => cvTest.switchSpace('sp-long', true));
        await page.click('#tb-space');
        await page.waitForSelector('#modal .sp-row');
        assert.deepEqual(await escapes(page, '#modal .sp-row', '.modal'), []);
        const modal = await page.evaluate(() => document.getElementById('modal').getBoundingClientRect().right <= innerWidth);
        assert.ok(modal);
        await page.keyboard.press('Escape');
        assert.deepEqual(await topbarProblems(page), []);
        assert.deepEqual(errors, []);
        await ctx.close();
      });
    }
  }
});

// Pairs of topbar controls that overlap, controls outside the topbar, and
// parts sticking out of their control.
function topbarProblems(page) {
  return page.evaluate(() => {
    const tb = document.getElementById('topbar');
    const bar = tb.getBoundingClientRect();
    const shown = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
    const controls = [...tb.querySelectorAll('button, #sync-dot')].filter(shown)
      .filter((e) => !e.closest('#tb-crumb') || e.classList.contains('crumb-back'));
    const crumb = tb.querySelector('.crumb-cur');
    if (crumb && shown(crumb)) controls.push(crumb);
    const name = (e) => e.id || e.dataset.mode || e.className;
    const out = [];
    const boxes = controls.map((e) => [e, e.getBoundingClientRect()]);
    for (let i = 0; i < boxes.length; i++) {
      const [a, ra] = boxes[i];
      if (ra.left < bar.left || ra.right > bar.right || ra.top < bar.top || ra.bottom > bar.bottom) out.push('outside: ' + name(a));
      for (let j = i + 1; j < boxes.length; j++) {
        const [b, rb] = boxes[j];
        if (a.contains(b) || b.contains(a)) continue;
        if (ra.left < rb.right - 0.5 && rb.left < ra.right - 0.5 && ra.top < rb.bottom && rb.top < ra.bottom) out.push(name(a) + ' × ' + name(b));
      }
      for (const part of a.querySelectorAll('*')) {
        if (!shown(part)) continue;
        const r = part.getBoundingClientRect();
        if (r.width && (r.left < ra.left - 0.5 || r.right > ra.right + 0.5)) out.push('sticks out: ' + (part.className.baseVal ?? part.className ?? part.tagName) + ' of ' + name(a));
      }
    }
    return out;
  });
}

const collapsed = (page) => page.evaluate(() => ({
  keys: getComputedStyle(document.querySelector('.search-pill kbd')).display === 'none',
  labels: getComputedStyle(document.querySelector('.search-pill span')).display === 'none',
  crumb: getComputedStyle(document.getElementById('tb-crumb')).display === 'none',
}));

describe('the topbar', () => {
  const WIDTHS = [640, 700, 780, 960, 1440];
  for (const theme of THEMES) {
    test(`${theme}: no two controls overlap from 640 to 1440 px, with and without the focus chip; collapse in order`, async () => {
      const doc = makeDoc();
      doc.settings.theme = theme;
      doc.spaces[0].name = '生产环境运维工作区';
      const ctx = await env.browser.newContext({ viewport: { width: 1440, height: 480 } });
      await ctx.addInitScript((d) => { if (!localStorage.getItem('deskloom.v1')) localStorage.setItem('deskloom.v1', d); }, JSON.stringify(doc));
      const { page, errors } = await openPage(env, { context: ctx });
      await hostReady(page);
      await page.click('#side-nav [data-view="tools"]');
      const seen = [];
      for (const chip of [false, true]) {
        if (chip) await page.evaluate(() => { document.getElementById('tb-pomo').hidden = false; });
        for (const width of WIDTHS) {
          await page.setViewportSize({ width, height: 480 });
          // The sidebar's width eases for 0.22 s when it comes back into the row.
          await page.waitForTimeout(400);
          await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
          const where = `${width} px${chip ? ' with the focus chip' : ''}`;
          assert.deepEqual(await topbarProblems(page), [], where);
          const c = await collapsed(page);
          // Each step only after the one before it.
          assert.ok(!c.labels || c.keys, where + ': labels before key caps');
          assert.ok(!c.crumb || c.labels, where + ': breadcrumb before labels');
          seen.push(c);
          if (width === 700 && !chip) await page.screenshot({ path: join(SHOTS, `corvalin-topbar-700-${theme}.png`), clip: { x: 0, y: 0, width: 700, height: 120 } });
        }
      }
      assert.ok(seen.some((c) => !c.keys) && seen.some((c) => c.labels), 'both the wide and the narrow states occur');
      // Every control still works at the narrowest.
      await page.setViewportSize({ width: 640, height: 480 });
      await page.click('.search-pill');
      await page.waitForSelector('#palette-wrap.show');
      await page.keyboard.press('Escape');
      await page.click('#tb-theme');
      assert.equal(await page.getAttribute('html', 'data-theme'), theme === 'dark' ? 'light' : 'dark');
      assert.deepEqual(errors, []);
      await ctx.close();
    });
  }
});

describe('contrast', () => {
  // WCAG contrast of each element's rendered colour against the colours
  // painted behind it (backgrounds composited from the root down).
  const measure = (page, selectors) => page.evaluate((sels) => {
    // rgb(), rgba() and the color(srgb …) that color-mix() serialises to.
    const rgba = (s) => {
      const m = s.match(/[\d.]+/g).map(Number);
      if (s.startsWith('color(')) return [m[0] * 255, m[1] * 255, m[2] * 255, m.length > 3 ? m[3] : 1];
      return [m[0], m[1], m[2], m.length > 3 ? m[3] : 1];
    };
    const over = (top, under) => top.slice(0, 3).map((c, i) => c * top[3] + under[i] * (1 - top[3]));
    const lum = (c) => { const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; }; return 0.2126 * f(c[0]) + 0.7152 * f(c[1]) + 0.0722 * f(c[2]); };
    const ratio = (a, b) => { const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };
    const behind = (el) => {
      const chain = [];
      for (let e = el; e; e = e.parentElement) chain.unshift(e);
      let bg = [255, 255, 255];
      for (const e of chain) {
        const cs = getComputedStyle(e);
        bg = over(rgba(cs.backgroundColor), bg);
        // A gradient card: its lighter or darker end, whichever is worse, is not
        // known here, so gradients count by their first colour stop.
        const g = /gradient\((?:[^,(]*,\s*)?(rgba?\([^)]*\)|color\([^)]*\))/i.exec(cs.backgroundImage);
        if (g) bg = over(rgba(g[1]), bg);
      }
      return bg;
    };
    const out = [];
    for (const [sel, min] of sels) {
      for (const el of document.querySelectorAll(sel)) {
        if (!el.getClientRects().length || !el.textContent.trim()) continue;
        const cs = getComputedStyle(el);
        const fg = rgba(cs.color);
        const bg = behind(el);
        const r = ratio(over(fg, bg), bg);
        out.push({ sel, min, r: Math.round(r * 100) / 100, text: el.textContent.trim().slice(0, 16) });
      }
    }
    return out;
  }, selectors);

  const BODY = 4.5;
  const LABEL = 3;
  const SETTINGS = [
    ['.app-tx p', BODY], ['#space-card .note', BODY], ['.set-row b', BODY], ['#space-card .sp-c', BODY],
    ['.set-row small', LABEL], ['.kicker', LABEL], ['.nv-sec span', LABEL], ['.logo-t small', LABEL], ['.tag', LABEL],
    ['.crumb-back', BODY], ['.nv-t', BODY], ['.search-pill span', LABEL], ['#space-card .note', BODY],
  ];

  for (const theme of THEMES) {
    test(`${theme}: body text ≥ 4.5:1, small labels ≥ 3:1, fields with a visible edge`, async () => {
      const doc = makeDoc({ tasks: 2 });
      doc.settings.theme = theme;
      const { page, ctx } = await openPage(env, { viewport: { width: 1440, height: 900 }, stored: { [STORE_KEY]: JSON.stringify(doc) } });
      const low = [];
      for (const view of ['settings', 'focus', 'tools', 'home']) {
        await page.click(`#side-nav [data-view="${view}"]`);
        await page.waitForTimeout(400);
        const sels = view === 'home' ? [['.app-card small', BODY], ['.app-card-n', LABEL], ['.hero .muted', BODY], ['.home-cat-h span', LABEL], ['.kicker', LABEL]]
          : view === 'settings' ? SETTINGS : [['.kicker', LABEL], ['.app-tx p', BODY], ['.empty p', BODY]];
        const got = await measure(page, sels);
        assert.ok(got.length >= sels.length / 2, view + ': measured ' + got.length);
        low.push(...got.filter((m) => m.r < m.min).map((m) => `${view} ${m.sel} "${m.text}" ${m.r}`));
      }
      assert.deepEqual(low, []);

      // A text field's edge stands out from the card around it (≥ 3:1) and its
      // inside is not darker than the card in the light theme.
      await page.click('#side-nav [data-view="settings"]');
      const field = await page.evaluate(() => {
        const lum = (s) => { const c = s.match(/[\d.]+/g).map(Number).slice(0, 3).map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; }); return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; };
        const f = getComputedStyle(document.getElementById('sp-name'));
        const card = getComputedStyle(document.documentElement).getPropertyValue('--surface').trim();
        const hex = (h) => `rgb(${parseInt(h.slice(1, 3), 16)},${parseInt(h.slice(3, 5), 16)},${parseInt(h.slice(5, 7), 16)})`;
        const [a, b] = [lum(f.borderTopColor), lum(hex(card))];
        return { edge: (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05), inside: lum(f.backgroundColor), card: b, alpha: f.borderTopColor };
      });
      if (theme === 'light') {
        assert.ok(field.edge >= 3, 'field edge ' + field.edge.toFixed(2));
        assert.ok(field.inside >= field.card - 0.001, 'the field is as light as its card');
      }
      await ctx.close();
    });
  }
});
