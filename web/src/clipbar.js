// The quick bar's prefixes: the clipboard history ("cb ") and capture
// ("t ", "n ", "s"). The launcher asks barItems first; null means a plain search.

import { S } from './state.js';
import { save } from './store.js';
import { toast } from './overlays.js';
import { pyMatch, pyQuery } from './pinyin.js';
import { HOST } from './palette.js';
import { hostFetch, hostJSON, setMode } from './host.js';
import { uid, todayKey } from './lib/format.js';
import { INBOX_TITLE, appendLine, capturePri, clipPreview, inboxLine, parseBar, snippetFrom } from './lib/capture.js';

// The last list the host gave, and whether one is on its way.
const clip = { items: [], on: false, available: false, loaded: false, asking: null, askedAt: 0 };

export async function clipRefresh() {
  if (!HOST.ok) return clip;
  if (!clip.asking) {
    clip.asking = hostJSON('/api/clip/list').then((j) => {
      if (j && Array.isArray(j.items)) Object.assign(clip, { items: j.items, on: !!j.on, available: !!j.available, loaded: true });
      return clip;
    }).catch(() => clip).finally(() => { clip.asking = null; });
  }
  return clip.asking;
}

function nextOrder() {
  let max = -1;
  for (const t of S.tasks) if (t && t.status === 'todo' && Number.isFinite(t.order) && t.order > max) max = t.order;
  return max + 1;
}

function captureTask(text) {
  const { title, pri } = capturePri(text);
  if (!title) { toast('请输入任务内容', 'warn'); return; }
  S.tasks.push({ id: uid(), title, desc: '', status: 'todo', pri, tags: [], proj: '', due: todayKey(), subs: [],
    createdAt: Date.now(), doneAt: null, order: nextOrder() });
  save();
  toast(`已记录到今日待办（${pri}）`, 'success');
}

function captureNote(text) {
  if (!text) { toast('请输入要记下的内容', 'warn'); return; }
  let note = S.notes.find((n) => n && n.title === INBOX_TITLE);
  const made = !note;
  if (made) {
    note = { id: uid(), title: INBOX_TITLE, cat: '杂记', pinned: false, updatedAt: Date.now(), tags: [], body: '' };
    S.notes.unshift(note);
  }
  note.body = appendLine(note.body, inboxLine(text));
  note.updatedAt = Date.now();
  save();
  toast(made ? '已新建笔记「收件箱」并记下' : '已记到笔记「收件箱」', 'success');
}

// The clipboard's text: read by the page where the browser allows it, else
// the newest item of the history.
async function clipboardText() {
  try {
    const t = await navigator.clipboard.readText();
    if (t) return t;
  } catch { /* not allowed here */ }
  await clipRefresh();
  return clip.items[0]?.text ?? '';
}

async function captureSnippet() {
  const text = await clipboardText();
  if (!text.trim()) { toast('剪贴板里没有文字', 'warn'); return; }
  const rec = snippetFrom(text);
  S.snippets.unshift({ id: uid(), ...rec });
  save();
  toast(`已存为片段「${rec.title}」`, 'success');
}

async function putBack(item, paste) {
  let r;
  try {
    r = await hostFetch('/api/clip/put', { method: 'POST', body: { id: item.id, paste: !!paste } });
  } catch (e) {
    toast('放回剪贴板失败：' + e.message, 'danger');
    return;
  }
  const j = await r.json().catch(() => ({}));
  if (!r.ok) { toast(j.error || '放回剪贴板失败', r.status === 409 ? 'warn' : 'danger'); return; }
  // The paste has happened in the window in front before: the bar goes.
  setMode('ball');
}

function clipRows(text, refresh) {
  if (!HOST.ok) return [{ group: '剪贴板历史', icon: 'alert', title: '剪贴板历史仅在桌面应用内可用', sub: '', run: () => {}, stay: true }];
  // Asked again at most once a second while typing: each keystroke redraws.
  if (!clip.asking && Date.now() - clip.askedAt > 1000) { clip.askedAt = Date.now(); clipRefresh().then(refresh); }
  if (!clip.loaded) return [{ group: '剪贴板历史', icon: 'clock', title: '正在读取剪贴板历史…', sub: '', run: () => {}, stay: true }];
  if (!clip.available && clip.loaded) {
    return [{ group: '剪贴板历史', icon: 'alert', title: '此系统上没有剪贴板历史', sub: '仅 Windows 版可用', run: () => {}, stay: true }];
  }
  if (!clip.on && clip.loaded && !clip.items.length) {
    return [{ group: '剪贴板历史', icon: 'alert', title: '剪贴板历史未开启', sub: '在设置中开启「剪贴板历史」（只保存在本机）', run: () => {}, stay: true }];
  }
  const q = pyQuery(text);
  const rows = [];
  for (const it of clip.items) {
    const title = clipPreview(it.text);
    const hit = q.lit ? pyMatch(q, title) : null;
    if (q.lit && !hit) continue;
    rows.push({ group: '剪贴板历史', icon: it.pinned ? 'pin' : 'copy', title, sub: it.pinned ? '已固定' : '',
      hit, stay: true, run: (o) => putBack(it, o && o.shift) });
  }
  if (q.lit) rows.sort((a, b) => a.hit.tier - b.hit.tier);
  if (!rows.length) return [{ group: '剪贴板历史', icon: 'search', title: clip.items.length ? '没有匹配的记录' : '还没有记录', sub: '', run: () => {}, stay: true }];
  return rows.slice(0, 60);
}

// The launcher's rows for a prefix, or null when the text is a plain search.
// `refresh` redraws once the history has come.
export function barItems(value, refresh) {
  const p = parseBar(value);
  if (!p) return null;
  const g = '快速记录';
  switch (p.kind) {
    case 'clip': return clipRows(p.text, refresh);
    case 'task': return [{ group: g, icon: 'check', title: p.text ? `新建今日任务：${capturePri(p.text).title}` : '新建今日任务…',
      sub: `优先级 ${capturePri(p.text).pri} · 结尾写 P0–P3 可改`, stay: true, run: () => captureTask(p.text) }];
    case 'note': return [{ group: g, icon: 'note', title: p.text ? `记到「${INBOX_TITLE}」：${p.text}` : `记到笔记「${INBOX_TITLE}」…`,
      sub: '追加一行带日期的记录', stay: true, run: () => captureNote(p.text) }];
    default: return [{ group: g, icon: 'code', title: '把剪贴板的文字存为片段', sub: '', stay: true, run: () => captureSnippet() }];
  }
}

// The empty launcher's hints: what each prefix does.
export function barHints() {
  const fill = (v) => () => {
    const input = document.getElementById('lc-input');
    input.value = v;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  };
  return [
    ['copy', 'cb 剪贴板历史', '搜索复制过的文字 · Enter 放回 · Shift+Enter 粘贴', 'cb '],
    ['check', 't 新建今日任务', '例如 t 写周报 P1', 't '],
    ['inbox', 'n 记到收件箱', '追加一行带日期的记录', 'n '],
    ['code', 's 剪贴板存为片段', '', 's'],
  ].map(([icon, title, sub, v]) => ({ group: '前缀', icon, title, sub, hint: true, keep: true, run: fill(v) }));
}
