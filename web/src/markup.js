// Markup shared by every view.

import { esc } from './lib/html.js';


// An icon from the sprite in index.html.
export function ic(name, style) {
  return `<svg class="ic"${style ? ` style="${esc(style)}"` : ''} aria-hidden="true"><use href="#i-${esc(name)}"/></svg>`;
}

// The same icon with its shapes copied in rather than referenced: for rows
// drawn by the hundred, where each <use> costs its own shadow tree to build
// and to tear down again.
const icShapes = new Map();
export function icFlat(name) {
  if (!icShapes.has(name)) {
    const sym = document.getElementById('i-' + name);
    icShapes.set(name, sym ? [sym.getAttribute('viewBox') || '0 0 24 24', sym.innerHTML] : null);
  }
  const shape = icShapes.get(name);
  return shape ? `<svg class="ic" viewBox="${shape[0]}" aria-hidden="true">${shape[1]}</svg>` : ic(name);
}

export function emptyState(icon, title, text, buttons) {
  return `<div class="empty">${ic(icon)}<h3>${esc(title)}</h3>${text ? `<p>${esc(text)}</p>` : ''}` +
    (buttons ? `<div class="empty-b">${buttons}</div>` : '') + `</div>`;
}
