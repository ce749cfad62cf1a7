// Links between notes written [[标题]] (or [[标题|shown text]]), the backlinks
// they make, renaming that rewrites them, and tags written #标签. Text inside
// code (fenced blocks and `inline` spans) is never a link or a tag.

const LINK_RE = /\[\[([^\[\]\n|]+)(\|[^\[\]\n]*)?\]\]/g;
export const WIKI_LINK = LINK_RE;
// A tag starts at the start of a line or after white space or an opening
// bracket, and runs over letters, digits, "_", "-" and "/"; one made only of
// digits (#1, an issue number) is not a tag.
const TAG_RE = /(^|[\s(（\[【])#([\p{L}\p{N}_\-/]+)/gu;

// The body with code replaced by blanks of the same length, so offsets found
// in it are offsets in the body.
export function maskCode(body) {
  const s = String(body ?? '');
  const blank = (m) => m.replace(/[^\n]/g, ' ');
  return s.replace(/```[\s\S]*?(```|$)/g, blank).replace(/`[^`\n]*`/g, blank);
}

export const linkKey = (title) => String(title ?? '').trim().toLowerCase();

// Every link in a body: { title, label, start, end } with offsets into it.
export function parseLinks(body) {
  const src = String(body ?? '');
  const masked = maskCode(src);
  const out = [];
  for (const m of masked.matchAll(LINK_RE)) {
    const title = m[1].trim();
    if (!title) continue;
    out.push({ title, label: m[2] ? m[2].slice(1) : null, start: m.index, end: m.index + m[0].length });
  }
  return out;
}

// The distinct titles a body links to (by their key), in order of first use.
export function linkTargets(body) {
  const seen = new Set();
  const out = [];
  for (const l of parseLinks(body)) {
    const k = linkKey(l.title);
    if (!seen.has(k)) { seen.add(k); out.push(l.title); }
  }
  return out;
}

// The note a link names: the first with that title, ignoring letter case and
// surrounding blanks.
export function resolveLink(notes, title) {
  const k = linkKey(title);
  if (!k) return null;
  return notes.find((n) => n && linkKey(n.title) === k) || null;
}

// Notes other than `note` that link to its title, in list order.
export function backlinks(notes, note) {
  const k = note && linkKey(note.title);
  if (!k) return [];
  return notes.filter((n) => n && n !== note && n.id !== note.id && linkTargets(n.body).some((t) => linkKey(t) === k));
}

// The body with every link to oldTitle pointing at newTitle; a shown text
// after "|" stays. Returns the body unchanged (the same string) when nothing matched.
export function renameLinks(body, oldTitle, newTitle) {
  const src = String(body ?? '');
  const k = linkKey(oldTitle);
  const to = String(newTitle ?? '').trim();
  if (!k || !to || /[\[\]|\n]/.test(to)) return src;
  let out = '';
  let at = 0;
  for (const l of parseLinks(src)) {
    if (linkKey(l.title) !== k) continue;
    out += src.slice(at, l.start) + '[[' + to + (l.label !== null ? '|' + l.label : '') + ']]';
    at = l.end;
  }
  return at ? out + src.slice(at) : src;
}

// Rewrites the links of every note after a note was renamed; returns the notes
// that changed (their bodies are replaced in place).
export function renameEverywhere(notes, oldTitle, newTitle) {
  const changed = [];
  if (linkKey(oldTitle) === linkKey(newTitle)) return changed;
  for (const n of notes) {
    if (!n || typeof n.body !== 'string') continue;
    const body = renameLinks(n.body, oldTitle, newTitle);
    if (body !== n.body) { n.body = body; changed.push(n); }
  }
  return changed;
}

// The tags of a body, without "#", each once, in order of first use.
export function parseTags(body) {
  const seen = new Set();
  const out = [];
  for (const m of maskCode(body).matchAll(TAG_RE)) {
    const tag = m[2].replace(/[-/]+$/, '');
    if (!tag || /^\d+$/.test(tag) || seen.has(tag)) continue;
    seen.add(tag);
    out.push(tag);
  }
  return out;
}

// A note's tags: its stored tags and those written in its body.
export function noteTags(note) {
  const stored = Array.isArray(note && note.tags) ? note.tags.filter((t) => typeof t === 'string' && t) : [];
  return [...new Set([...stored, ...parseTags(note && note.body)])];
}

// Every tag with the number of notes carrying it, most used first, then by name.
export function tagCounts(notes) {
  const counts = new Map();
  for (const n of notes) for (const t of noteTags(n)) counts.set(t, (counts.get(t) || 0) + 1);
  return [...counts].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
}

// The link being typed at the caret: the text after an unclosed "[[" on the
// caret's line, or null when the caret is not inside one.
export function linkQuery(text, caret) {
  const before = String(text ?? '').slice(0, caret);
  const open = before.lastIndexOf('[[');
  if (open < 0) return null;
  const q = before.slice(open + 2);
  if (/[\[\]\n|]/.test(q)) return null;
  return { query: q, start: open };
}

// Titles offered for a query: those starting with it, then those containing
// it, each group in list order; the note being edited is left out.
export function linkCompletions(notes, query, self, limit = 8) {
  const q = linkKey(query);
  const head = [];
  const rest = [];
  const seen = new Set();
  for (const n of notes) {
    if (!n || n === self || (self && n.id === self.id)) continue;
    const title = String(n.title ?? '').trim();
    const k = title.toLowerCase();
    if (!title || seen.has(k)) continue;
    if (k.startsWith(q)) head.push(title);
    else if (k.includes(q)) rest.push(title);
    else continue;
    seen.add(k);
  }
  return head.concat(rest).slice(0, limit);
}

// Takes a chosen completion into the text: the "[[" query is replaced by the
// whole link, and the caret goes after it.
export function applyCompletion(text, caret, title) {
  const src = String(text ?? '');
  const q = linkQuery(src, caret);
  if (!q) return { text: src, caret };
  const closed = src.slice(caret, caret + 2) === ']]';
  const link = '[[' + title + ']]';
  const out = src.slice(0, q.start) + link + src.slice(closed ? caret + 2 : caret);
  return { text: out, caret: q.start + link.length };
}

// Turns links in already escaped inline HTML into anchors the page follows;
// `exists(title)` (given the title as written) marks links whose note is
// missing. The title was escaped with the rest of the line, so it is safe
// inside the attribute as it stands.
const UNESC = { '&amp;': '&', '&lt;': '<', '&gt;': '>', '&quot;': '"', '&#39;': "'" };
const unesc = (s) => s.replace(/&(?:amp|lt|gt|quot|#39);/g, (e) => UNESC[e]);
export function linkifyEscaped(html, exists) {
  return String(html).replace(LINK_RE, (all, t, label) => {
    const title = t.trim();
    if (!title) return all;
    const shown = label ? label.slice(1) || title : title;
    const miss = exists && !exists(unesc(title)) ? ' missing' : '';
    return `<a class="wl${miss}" data-act="note-link" data-t="${title}">${shown}</a>`;
  });
}
