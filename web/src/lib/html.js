// Markup by escaping: html`…` escapes every value put into it, except markup
// that html`…` (or esc) made already. Markup of any other origin goes in only
// through raw(), so `grep -n "raw("` lists every place that trusts a string.

// Made markup. A String, so what reads text from it (length, slice, innerHTML)
// still works; only html`…` tells it apart from a plain string.
export class Markup extends String {}

const ESC_MAP = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
const escText = (s) => s.replace(/[&<>"']/g, (c) => ESC_MAP[c]);

// A value as markup: made markup as it is, a list item by item, null,
// undefined and false as nothing, anything else escaped as text.
function part(v) {
  if (v instanceof Markup) return String(v);
  if (Array.isArray(v)) return v.map(part).join('');
  if (v === null || v === undefined || v === false) return '';
  return escText(String(v));
}

export function html(strings, ...values) {
  let out = strings[0];
  for (let i = 0; i < values.length; i++) out += part(values[i]) + strings[i + 1];
  return new Markup(out);
}

// Text as markup: what was escaped once is not escaped again.
export function esc(v) {
  return new Markup(v === null || v === undefined ? '' : escText(String(v)));
}

// A string trusted as markup as it stands.
export function raw(markup) {
  return new Markup(String(markup ?? ''));
}
