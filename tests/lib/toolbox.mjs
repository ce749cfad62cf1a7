// Page-tier helpers for the toolbox tests.
import { openPage } from './page.mjs';

// Still animations and one time zone: the clicks do not wait for tiles to settle,
// and times read the same on every machine. `clock` fixes Date.now (timers still run).
export async function toolboxPage(env, { clock } = {}) {
  const context = await env.browser.newContext({ viewport: { width: 1280, height: 800 }, timezoneId: 'UTC', reducedMotion: 'reduce', acceptDownloads: true });
  if (clock !== undefined) await context.clock.setFixedTime(clock);
  const opened = await openPage(env, { context });
  return { ...opened, ctx: context };
}

export async function openTool(page, id) {
  if (await page.$(`.tl-panel[data-tool="${id}"]`)) return;
  if (await page.getAttribute('#view', 'data-app') !== 'tools') await page.click('#side-nav [data-view="tools"]');
  if (await page.$('[data-act="tool-back"]')) await page.click('[data-act="tool-back"]');
  await page.click(`.tl-tile[data-t="${id}"]`);
  await page.waitForSelector(`.tl-panel[data-tool="${id}"]`);
}

export const fill = (page, mem, value) => page.fill(`[data-mem="${mem}"]`, value);
