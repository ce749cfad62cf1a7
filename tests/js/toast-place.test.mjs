import { test } from 'node:test';
import assert from 'node:assert/strict';
import { toastPlace } from '../../web/src/lib/toast-place.js';

const rect = (left, top, w, h) => ({ left, top, right: left + w, bottom: top + h });

test('the toast stack keeps clear of open actions', () => {
  // A drawer 520 px wide with 删除 … 取消 保存 in its footer at 1440×900 and at 780×480.
  const wide = [rect(940, 842, 60, 36), rect(1270, 842, 64, 36), rect(1346, 842, 76, 36)];
  const narrow = [rect(20, 422, 60, 36), rect(610, 422, 64, 36), rect(686, 422, 76, 36)];
  const cases = [
    // [view, stack, blockers, placement]
    [{ w: 1440, h: 900 }, { w: 340, h: 130 }, [], { right: 18, bottom: 18 }],
    [{ w: 1440, h: 900 }, { w: 340, h: 130 }, [rect(600, 300, 80, 36)], { right: 18, bottom: 18 }],
    [{ w: 1440, h: 900 }, { w: 340, h: 130 }, wide, { right: 512, bottom: 18 }],
    [{ w: 780, h: 480 }, { w: 300, h: 60 }, narrow, { right: 18, bottom: 70 }],
    [{ w: 1440, h: 900 }, { w: 0, h: 0 }, wide, { right: 18, bottom: 18 }],
  ];
  for (const [view, stack, blockers, want] of cases) {
    const got = toastPlace(view, stack, blockers);
    assert.deepEqual(got, want, JSON.stringify([view, stack]));
    const box = { left: view.w - got.right - stack.w, top: view.h - got.bottom - stack.h, right: view.w - got.right, bottom: view.h - got.bottom };
    for (const b of blockers) assert.ok(!(box.left < b.right && b.left < box.right && box.top < b.bottom && b.top < box.bottom), 'covers an action');
  }
});
