// The data document S and the runtime state R.

export let S = null;
// The one way to put a new document in place (imports are read-only elsewhere).
export function setDoc(doc) { S = doc; }

// Runtime state; only the current view outlives a reload (per-tab storage).
export const R = {
  view: 'home', tool: null, lastDrawn: '', plItems: [], plSel: 0, confirmRes: null,
  pendingImport: null, spColor: '#22d3ee', spNew: null, spEdit: null, spCopy: false,
};
