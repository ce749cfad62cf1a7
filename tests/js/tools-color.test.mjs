// Colours: every form a CSS author writes, and the HSL the tool shows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseColor, colorForms } from '../../web/src/lib/tools/color.js';

// Channels and alpha as Chromium computes them (getComputedStyle of the same
// text, bare hex given a "#"); HSL from Python's colorsys.rgb_to_hls, hue
// rounded to a degree and taken mod 360. null: CSS.supports('color', …) is false.
const CASES = [
  ['#22d3ee', [34, 211, 238, 1], 'hsl(188, 86%, 53%)'],
  ['22d3ee', [34, 211, 238, 1], 'hsl(188, 86%, 53%)'],
  ['#0f0', [0, 255, 0, 1], 'hsl(120, 100%, 50%)'],
  ['#0f08', [0, 255, 0, 0.533], 'hsl(120, 100%, 50%)'],
  ['#22d3ee80', [34, 211, 238, 0.5], 'hsl(188, 86%, 53%)'],
  ['rgb(300, 0, 0)', [255, 0, 0, 1], 'hsl(0, 100%, 50%)'],
  ['rgb(255, 0, 2)', [255, 0, 2, 1], 'hsl(0, 100%, 50%)'],
  ['rgba(34,211,238,.5)', [34, 211, 238, 0.5], 'hsl(188, 86%, 53%)'],
  ['rgb(34 211 238)', [34, 211, 238, 1], 'hsl(188, 86%, 53%)'],
  ['rgb(34 211 238 / 50%)', [34, 211, 238, 0.5], 'hsl(188, 86%, 53%)'],
  ['rgb(100%, 50%, 0%)', [255, 128, 0, 1], 'hsl(30, 100%, 50%)'],
  ['hsl(120, 100%, 50%)', [0, 255, 0, 1], 'hsl(120, 100%, 50%)'],
  ['hsl(200deg 50% 40% / .25)', [51, 119, 153, 0.25], 'hsl(200, 50%, 40%)'],
  ['hsla(300, 60%, 70%, 0.8)', [224, 133, 224, 0.8], 'hsl(300, 59%, 70%)'],
  ['hsl(0.5turn 100% 50%)', [0, 255, 255, 1], 'hsl(180, 100%, 50%)'],
  ['rebeccapurple', [102, 51, 153, 1], 'hsl(270, 50%, 40%)'],
  ['CornflowerBlue', [100, 149, 237, 1], 'hsl(219, 79%, 66%)'],
  ['transparent', [0, 0, 0, 0], 'hsl(0, 0%, 0%)'],
  ['rgb(1,2)', null],
  ['hsl(10 20% 30%,)', null],
  ['#12345', null],
  ['notacolor', null],
];

test('colours read as a browser reads them, hue within 0–359', () => {
  for (const [text, want, hsl] of CASES) {
    const c = parseColor(text);
    if (!want) { assert.equal(c, null, text); continue; }
    assert.deepEqual([c.r, c.g, c.b], want.slice(0, 3), text);
    assert.ok(Math.abs(c.a - want[3]) < 0.002, text + ' alpha ' + c.a);
    const f = colorForms(c);
    assert.equal(f.hsl.replace(/^hsla\((.*), [\d.]+\)$/, 'hsl($1)'), hsl, text);
  }
});

test('alpha shows in every form', () => {
  assert.deepEqual(colorForms(parseColor('rgba(34, 211, 238, 0.5)')),
    { hex: '#22D3EE80', rgb: 'rgba(34, 211, 238, 0.5)', hsl: 'hsla(188, 86%, 53%, 0.5)' });
  assert.deepEqual(colorForms(parseColor('#22d3ee')), { hex: '#22D3EE', rgb: 'rgb(34, 211, 238)', hsl: 'hsl(188, 86%, 53%)' });
});
