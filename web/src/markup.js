// Markup shared by every view.

import { html } from './lib/html.js';

// An icon from the sprite in index.html.
export function ic(name, style) {
  return html`<svg class="ic"${style ? html` style="${style}"` : ''} aria-hidden="true"><use href="#i-${name}"/></svg>`;
}

export function emptyState(icon, title, text, buttons) {
  return html`<div class="empty">${ic(icon)}<h3>${title}</h3>${text ? html`<p>${text}</p>` : ''}${buttons ? html`<div class="empty-b">${buttons}</div>` : ''}</div>`;
}
