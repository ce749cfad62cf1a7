// Markup shared by every view.

import { esc } from './lib/html.js';


// An icon from the sprite in index.html.
export function ic(name, style) {
  return `<svg class="ic"${style ? ` style="${esc(style)}"` : ''} aria-hidden="true"><use href="#i-${esc(name)}"/></svg>`;
}

export function emptyState(icon, title, text, buttons) {
  return `<div class="empty">${ic(icon)}<h3>${esc(title)}</h3>${text ? `<p>${esc(text)}</p>` : ''}` +
    (buttons ? `<div class="empty-b">${buttons}</div>` : '') + `</div>`;
}
