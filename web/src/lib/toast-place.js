// Where the toast stack goes so that it never covers the actions of an open
// drawer or dialog. The stack sits at the bottom right; when it would cover
// an action it moves left of them, and where the window is too narrow for
// that, above them. Rectangles are { left, top, right, bottom } in CSS pixels.

const hits = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

// view { w, h }; stack { w, h }; blockers: rectangles of the actions on screen.
// Returns the stack's { right, bottom } offsets from the window's edges.
export function toastPlace(view, stack, blockers, margin = 18, gap = 12) {
  const at = (right, bottom) => ({ left: view.w - right - stack.w, top: view.h - bottom - stack.h, right: view.w - right, bottom: view.h - bottom });
  const clear = (r) => !blockers.some((b) => hits(r, b));
  if (!stack.w || !stack.h || clear(at(margin, margin))) return { right: margin, bottom: margin };
  const live = blockers.filter((b) => b.right > b.left && b.bottom > b.top);
  const left = Math.min(...live.map((b) => b.left));
  const top = Math.min(...live.map((b) => b.top));
  const beside = { right: Math.max(margin, Math.ceil(view.w - left + gap)), bottom: margin };
  if (at(beside.right, beside.bottom).left >= margin && clear(at(beside.right, beside.bottom))) return beside;
  return { right: margin, bottom: Math.max(margin, Math.ceil(view.h - top + gap)) };
}
