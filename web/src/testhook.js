// What the page tests read and call, handed to them only when a test asks for it
// before the page loads (window.cvTest = true), so that no test depends on
// which module holds what. Nothing of ours is global otherwise.

import { cssColor, todayKey } from './lib/format.js';
import { R, S } from './state.js';
import { ACT, FEATURES, viewHook } from './registry.js';
import { drawerOpen, toast } from './overlays.js';
import { flush, onStorageEvent, save, saveTimer, store } from './store.js';
import { applyTheme, nav, renderView, rootZoom } from './shell.js';
import { createSpace, editSpace, switchSpace } from './workspaces.js';
import { mergeBlob, safeName } from './transfer.js';
import { PY_STATS, pyMatch } from './pinyin.js';
import { hl, md } from './markdown.js';
import { HOST, paletteItems, paletteWarmed, runAct } from './palette.js';
import { applyModeUI, hostWait, openExternal, setMode } from './host.js';
import { habitBest } from './features/habit.js';
import { pmShown } from './features/prompts.js';
import { bkRestore } from './features/settings-backup.js';
import { snipFilter } from './features/snippets.js';
import { filteredTasks, tkRedraw } from './features/tasks.js';
import { emptySpaceData } from './lib/doc.js';

export function testHook() {
  return {
    ACT,
    applyModeUI,
    applyTheme,
    bkRestore,
    createSpace,
    cssColor,
    drawerOpen,
    editSpace,
    emptySpaceData,
    FEATURES,
    filteredTasks,
    flush,
    habitBest,
    hl,
    HOST,
    hostWait,
    md,
    mergeBlob,
    nav,
    onStorageEvent,
    openExternal,
    paletteItems,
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
  };
}
