// Markup shared by every view.

import { html, raw } from './lib/html.js';

// An icon from the sprite in index.html.
export function ic(name, style) {
  return html`<svg class="ic"${style ? html` style="${style}"` : ''} aria-hidden="true"><use href="#i-${name}"/></svg>`;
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
  // The shapes are the page's own sprite, not outside text.
  return shape ? raw(`<svg class="ic" viewBox="${shape[0]}" aria-hidden="true">${shape[1]}</svg>`) : ic(name);
}

export function emptyState(icon, title, text, buttons) {
  return html`<div class="empty">${ic(icon)}<h3>${title}</h3>${text ? html`<p>${text}</p>` : ''}${buttons ? html`<div class="empty-b">${buttons}</div>` : ''}</div>`;
}
