// What the quick bar does with a prefix: "cb " searches the clipboard
// history; "t ", "n " and "s" capture a task, a line in the inbox note, or a
// snippet of the clipboard's text.

export const CLIP_PREFIX = 'cb';
export const INBOX_TITLE = '收件箱';

// { kind: 'clip' | 'task' | 'note' | 'snip', text } or null for plain search.
export function parseBar(value) {
  const v = String(value ?? '');
  const m = /^(cb|t|n|s)(?:\s+([\s\S]*))?$/i.exec(v.replace(/^\s+/, ''));
  if (!m) return null;
  const word = m[1].toLowerCase();
  const rest = (m[2] ?? '').trim();
  // A bare letter is still a search for it, until a space follows.
  const spaced = /\s/.test(v.trimStart().slice(m[1].length, m[1].length + 1));
  if (word === 'cb') return spaced || v.trim().toLowerCase() === 'cb' ? { kind: 'clip', text: rest } : null;
  if (word === 's') return v.trim().toLowerCase() === 's' || spaced ? { kind: 'snip', text: rest } : null;
  if (!spaced) return null;
  return { kind: word === 't' ? 'task' : 'note', text: rest };
}

// The quick-capture rule: a P0–P3 word anywhere sets the priority (P2 when
// none) and leaves the title.
export function capturePri(text) {
  const t = String(text ?? '').trim();
  const m = /(^|\s)(P[0-3])(?=\s|$)/i.exec(t);
  if (!m) return { title: t, pri: 'P2' };
  const title = (t.slice(0, m.index) + t.slice(m.index + m[0].length)).replace(/\s{2,}/g, ' ').trim();
  return { title, pri: m[2].toUpperCase() };
}

const pad = (n) => String(n).padStart(2, '0');

// One dated line for the inbox note's body.
export function inboxLine(text, now = new Date()) {
  const d = now instanceof Date ? now : new Date(now);
  const stamp = `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
  return `- ${stamp} ${String(text).replace(/\s*\n\s*/g, ' ').trim()}`;
}

// The body with the line added at the end (one line feed between).
export function appendLine(body, line) {
  const b = String(body ?? '');
  return b === '' ? line : b.replace(/\n*$/, '\n') + line;
}

// A snippet's record from clipboard text: titled by its first line.
export function snippetFrom(text, now = Date.now()) {
  const code = String(text ?? '');
  const first = code.split('\n').map((l) => l.trim()).find(Boolean) ?? '';
  const title = first.length > 40 ? first.slice(0, 40) + '…' : first;
  return { title: title || '剪贴板片段', code, lang: 'text', desc: '来自剪贴板', tags: [], updatedAt: now };
}

// A list row's line: the text on one line, cut for display.
export function clipPreview(text, max = 120) {
  const one = String(text ?? '').replace(/\s+/g, ' ').trim();
  return one.length > max ? one.slice(0, max) + '…' : one;
}
