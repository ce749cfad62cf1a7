// The one list of records that snippets, prompts and links share: a bar with
// the search field, filter chips and the create button; the records' cards in
// a grid; and, with none, the empty state that offers to create the first.

import { emptyState, ic } from './markup.js';
import { html } from './lib/html.js';

// create: { act, label, attrs } (attrs: markup of extra attributes).
export const createButton = (create, label) =>
  html`<button class="btn primary" data-act="${create.act}"${create.attrs || ''}>${ic('plus')}${label || create.label}</button>`;

// A filter chip: data-<attr> carries key; n, when given, shows after the label.
export const filterChip = ({ act, attr, key, label, n, on }) =>
  html`<button class="fx-chip${on ? ' on' : ''}" data-act="${act}" data-${attr}="${key}">${label}${n === undefined ? '' : html`<small>${n}</small>`}</button>`;

// search: { id, value, placeholder }; chips go between the field and the
// button, below in a second row of their own.
export function listBar({ search, chips = '', below, create }) {
  const field = html`<div class="fx-q">${ic('search')}<input class="in" id="${search.id}" value="${search.value}" placeholder="${search.placeholder}" autocomplete="off"></div>`;
  return html`<div class="fx-bar">${field}${chips}${createButton(create)}</div>${below ? html`<div class="fx-bar">${below}</div>` : ''}`;
}

// empty: { icon, title, text, create } (create: the button's label there).
export function listBody({ items, grid, card, empty, create }) {
  if (!items.length) return html`<div class="card">${emptyState(empty.icon, empty.title, empty.text, createButton(create, empty.create))}</div>`;
  return html`<div class="${grid}">${items.map(card)}</div>`;
}
