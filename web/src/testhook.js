// What the page tests read and call, handed to them only when a test asks for it
// before the page loads (window.cvTest = true, or 'watch' to have markup shown
// as text reported too), so that no test depends on which module holds what.
// Nothing of ours is global otherwise.

import { cssColor, str, todayKey } from './lib/format.js';
import { R, S } from './state.js';
import { ACT, FEATURES, viewHook } from './registry.js';
import { drawerOpen, toast } from './overlays.js';
import { flush, onStorageEvent, save, saveTimer, store } from './store.js';
import { applyTheme, nav, renderView, rootZoom } from './shell.js';
import { createSpace, editSpace, switchSpace } from './workspaces.js';
import { safeName } from './transfer.js';
import { PY_STATS, pyForget, pyKeys, pyMatch, pyReadings } from './pinyin.js';
import { md } from './markdown.js';
import { APPS, HOST, launchState, paletteItems, paletteSources, paletteWarmed, rankStats, runAct } from './palette.js';
import { applyModeUI, hostWait, openExternal, setMode } from './host.js';
import { habitBest } from './features/habit.js';
import { pmShown } from './features/prompts.js';
import { bkRestore } from './features/settings-backup.js';
import { snipFilter } from './features/snippets.js';
import { filteredTasks, tkMove, tkRedraw } from './features/tasks.js';
import { ganttSvg } from './features/gantt.js';
import { noteHayCache, noteListHtml } from './features/notes.js';
import { toolsOpen } from './features/tools.js';
import { toolsRxRun } from './features/tools-text.js';

// Markup that reaches the page as text was escaped twice somewhere: said on
// the console, where the page tests look for errors.
const SHOWN_MARKUP = /<(?:div|span|button|svg|use|small|code|label|input|option|p|b|i|h[1-6]|li|a|pre|em|strong|select|kbd)\b[^<>]*\b(?:class|data-[\w-]+|href)="|<\/(?:div|span|button|svg|small)>/;
const SHOWN_ATTRS = ['title', 'placeholder', 'data-tip', 'aria-label'];
// A field's text is the user's; a script's or a style's is not shown.
const NOT_SHOWN = new Set(['TEXTAREA', 'SCRIPT', 'STYLE']);
// A tool's output is the user's text worked on (decoded entities may be markup).
const USER_TEXT = '.tl-out';
function watchShownMarkup() {
  const say = (where, text) => console.error(`markup shown as text (${where}): ${text.slice(0, 160)}`);
  const check = (node) => {
    if (node.nodeType === Node.TEXT_NODE) {
      if (SHOWN_MARKUP.test(node.data) && !NOT_SHOWN.has(node.parentNode?.nodeName) && !node.parentNode?.closest?.(USER_TEXT)) say(node.parentNode?.nodeName, node.data);
      return;
    }
    if (node.nodeType !== Node.ELEMENT_NODE) return;
    for (const el of [node, ...node.querySelectorAll('*')]) {
      for (const a of SHOWN_ATTRS) { const v = el.getAttribute(a); if (v && SHOWN_MARKUP.test(v)) say(a, v); }
      if (!NOT_SHOWN.has(el.nodeName) && !el.closest(USER_TEXT)) for (const t of el.childNodes) if (t.nodeType === Node.TEXT_NODE && SHOWN_MARKUP.test(t.data)) say(el.nodeName, t.data);
    }
  };
  new MutationObserver((changes) => {
    for (const m of changes) {
      if (m.type === 'characterData') check(m.target);
      else for (const n of m.addedNodes) check(n);
    }
  }).observe(document.documentElement, { childList: true, subtree: true, characterData: true });
  check(document.body);
}

export function testHook(watch) {
  if (watch) watchShownMarkup();
  return {
    ACT,
    applyModeUI,
    applyTheme,
    bkRestore,
    createSpace,
    cssColor,
    drawerOpen,
    editSpace,
    FEATURES,
    filteredTasks,
    flush,
    habitBest,
    HOST,
    hostWait,
    md: (text) => String(md(text)),
    nav,
    onStorageEvent,
    openExternal,
    APPS,
    launchState,
    paletteItems,
    rankStats,
    get paletteWarmed() { return paletteWarmed; },
    pmShown,
    PY_STATS,
    pyMatch,
    R,
    renderView,
    rootZoom,
    runAct,
    get S() { return S; },
    safeName,
    save,
    get saveTimer() { return saveTimer; },
    setMode,
    snipFilter,
    store,
    switchSpace,
    tkRedraw,
    toast,
    todayKey,
    viewHook,
    // for scripts/bench-page.mjs
    ganttSvg,
    noteHayCache,
    noteListHtml,
    paletteSources,
    pyForget,
    pyKeys,
    pyReadings,
    str,
    tkMove,
    toolsOpen,
    toolsRxRun,
  };
}
