// Colours: reading every form a CSS author writes, and the HEX / RGB / HSL forms.

// CSS named colours (CSS Color 4), name:rrggbb.
const NAMES = Object.fromEntries((
  'aliceblue:f0f8ff antiquewhite:faebd7 aqua:00ffff aquamarine:7fffd4 azure:f0ffff beige:f5f5dc bisque:ffe4c4 ' +
  'black:000000 blanchedalmond:ffebcd blue:0000ff blueviolet:8a2be2 brown:a52a2a burlywood:deb887 ' +
  'cadetblue:5f9ea0 chartreuse:7fff00 chocolate:d2691e coral:ff7f50 cornflowerblue:6495ed cornsilk:fff8dc ' +
  'crimson:dc143c cyan:00ffff darkblue:00008b darkcyan:008b8b darkgoldenrod:b8860b darkgray:a9a9a9 ' +
  'darkgreen:006400 darkgrey:a9a9a9 darkkhaki:bdb76b darkmagenta:8b008b darkolivegreen:556b2f darkorange:ff8c00 ' +
  'darkorchid:9932cc darkred:8b0000 darksalmon:e9967a darkseagreen:8fbc8f darkslateblue:483d8b ' +
  'darkslategray:2f4f4f darkslategrey:2f4f4f darkturquoise:00ced1 darkviolet:9400d3 deeppink:ff1493 ' +
  'deepskyblue:00bfff dimgray:696969 dimgrey:696969 dodgerblue:1e90ff firebrick:b22222 floralwhite:fffaf0 ' +
  'forestgreen:228b22 fuchsia:ff00ff gainsboro:dcdcdc ghostwhite:f8f8ff gold:ffd700 goldenrod:daa520 gray:808080 ' +
  'green:008000 greenyellow:adff2f grey:808080 honeydew:f0fff0 hotpink:ff69b4 indianred:cd5c5c indigo:4b0082 ' +
  'ivory:fffff0 khaki:f0e68c lavender:e6e6fa lavenderblush:fff0f5 lawngreen:7cfc00 lemonchiffon:fffacd ' +
  'lightblue:add8e6 lightcoral:f08080 lightcyan:e0ffff lightgoldenrodyellow:fafad2 lightgray:d3d3d3 ' +
  'lightgreen:90ee90 lightgrey:d3d3d3 lightpink:ffb6c1 lightsalmon:ffa07a lightseagreen:20b2aa ' +
  'lightskyblue:87cefa lightslategray:778899 lightslategrey:778899 lightsteelblue:b0c4de lightyellow:ffffe0 ' +
  'lime:00ff00 limegreen:32cd32 linen:faf0e6 magenta:ff00ff maroon:800000 mediumaquamarine:66cdaa ' +
  'mediumblue:0000cd mediumorchid:ba55d3 mediumpurple:9370db mediumseagreen:3cb371 mediumslateblue:7b68ee ' +
  'mediumspringgreen:00fa9a mediumturquoise:48d1cc mediumvioletred:c71585 midnightblue:191970 mintcream:f5fffa ' +
  'mistyrose:ffe4e1 moccasin:ffe4b5 navajowhite:ffdead navy:000080 oldlace:fdf5e6 olive:808000 olivedrab:6b8e23 ' +
  'orange:ffa500 orangered:ff4500 orchid:da70d6 palegoldenrod:eee8aa palegreen:98fb98 paleturquoise:afeeee ' +
  'palevioletred:db7093 papayawhip:ffefd5 peachpuff:ffdab9 peru:cd853f pink:ffc0cb plum:dda0dd powderblue:b0e0e6 ' +
  'purple:800080 rebeccapurple:663399 red:ff0000 rosybrown:bc8f8f royalblue:4169e1 saddlebrown:8b4513 ' +
  'salmon:fa8072 sandybrown:f4a460 seagreen:2e8b57 seashell:fff5ee sienna:a0522d silver:c0c0c0 skyblue:87ceeb ' +
  'slateblue:6a5acd slategray:708090 slategrey:708090 snow:fffafa springgreen:00ff7f steelblue:4682b4 tan:d2b48c ' +
  'teal:008080 thistle:d8bfd8 tomato:ff6347 turquoise:40e0d0 violet:ee82ee wheat:f5deb3 white:ffffff ' +
  'whitesmoke:f5f5f5 yellow:ffff00 yellowgreen:9acd32').split(' ').map((e) => e.split(':')));

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// A number, or a percentage of `full`; NaN when neither.
function amount(tok, full) {
  const m = /^([+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?)(%?)$/i.exec(tok);
  if (!m) return NaN;
  return m[2] ? (Number(m[1]) / 100) * full : Number(m[1]);
}

function hue(tok) {
  const m = /^([+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?)(deg|turn|rad|grad)?$/i.exec(tok);
  if (!m) return NaN;
  const v = Number(m[1]);
  const unit = (m[2] || 'deg').toLowerCase();
  const deg = unit === 'turn' ? v * 360 : unit === 'rad' ? (v * 180) / Math.PI : unit === 'grad' ? v * 0.9 : v;
  return ((deg % 360) + 360) % 360;
}

// "a, b, c" or "a b c", each optionally followed by an alpha ("/ a" or a fourth comma part).
function args(body) {
  const s = body.trim();
  let main = s;
  let alpha = null;
  const slash = s.indexOf('/');
  if (slash >= 0) { main = s.slice(0, slash).trim(); alpha = s.slice(slash + 1).trim(); }
  const parts = main.includes(',') ? main.split(',').map((x) => x.trim()) : main.split(/\s+/);
  if (alpha === null && parts.length === 4) alpha = parts.pop();
  if (parts.length !== 3 || parts.some((x) => !x) || (alpha !== null && (!alpha || /[\s,]/.test(alpha)))) return null;
  return { parts, alpha };
}

function hslToRgb(h, s, l) {
  const f = (n) => {
    const k = (n + h / 30) % 12;
    const a = s * Math.min(l, 1 - l);
    return l - a * Math.max(-1, Math.min(k - 3, 9 - k, 1));
  };
  return [f(0), f(8), f(4)].map((v) => Math.round(v * 255));
}

// { r, g, b, a } (channels 0–255 integers, alpha 0–1), or null.
export function parseColor(text) {
  const s = String(text).trim().toLowerCase();
  if (s === 'transparent') return { r: 0, g: 0, b: 0, a: 0 };
  const hex = NAMES[s] || (/^#?([0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/.exec(s) || [])[1];
  if (hex) {
    const h = hex.length <= 4 ? hex.replace(/./g, '$&$&') : hex;
    const v = [0, 2, 4, 6].map((i) => parseInt(h.slice(i, i + 2) || 'ff', 16));
    return { r: v[0], g: v[1], b: v[2], a: v[3] / 255 };
  }
  const m = /^(rgba?|hsla?)\((.*)\)$/.exec(s);
  if (!m) return null;
  const a = args(m[2]);
  if (!a) return null;
  const alpha = a.alpha === null ? 1 : amount(a.alpha, 1);
  if (Number.isNaN(alpha)) return null;
  let rgb;
  if (m[1].startsWith('rgb')) {
    rgb = a.parts.map((p) => amount(p, 255));
    if (rgb.some(Number.isNaN)) return null;
    rgb = rgb.map((v) => Math.round(clamp(v, 0, 255)));
  } else {
    const h = hue(a.parts[0]);
    const [sat, light] = a.parts.slice(1).map((p) => amount(p.endsWith('%') ? p : p + '%', 1));
    if ([h, sat, light].some(Number.isNaN)) return null;
    rgb = hslToRgb(h, clamp(sat, 0, 1), clamp(light, 0, 1));
  }
  return { r: rgb[0], g: rgb[1], b: rgb[2], a: clamp(alpha, 0, 1) };
}

// Hue 0–359, saturation and lightness in whole percent.
export function rgbToHsl(r, g, b) {
  const rf = r / 255; const gf = g / 255; const bf = b / 255;
  const max = Math.max(rf, gf, bf); const min = Math.min(rf, gf, bf);
  const l = (max + min) / 2;
  let h = 0; let s = 0;
  if (max !== min) {
    const d = max - min;
    s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
    if (max === rf) h = (gf - bf) / d + (gf < bf ? 6 : 0);
    else if (max === gf) h = (bf - rf) / d + 2;
    else h = (rf - gf) / d + 4;
    h *= 60;
  }
  return [Math.round(h) % 360, Math.round(s * 100), Math.round(l * 100)];
}

const two = (v) => v.toString(16).padStart(2, '0');
const alphaText = (a) => String(Math.round(a * 1000) / 1000);

export const hexOf = ({ r, g, b }) => '#' + two(r) + two(g) + two(b);

// The rows the tool shows: HEX, RGB, HSL, each with alpha when it is below 1.
export function colorForms(c) {
  const [h, s, l] = rgbToHsl(c.r, c.g, c.b);
  const op = c.a < 1;
  return {
    hex: (hexOf(c) + (op ? two(Math.round(c.a * 255)) : '')).toUpperCase(),
    rgb: op ? `rgba(${c.r}, ${c.g}, ${c.b}, ${alphaText(c.a)})` : `rgb(${c.r}, ${c.g}, ${c.b})`,
    hsl: op ? `hsla(${h}, ${s}%, ${l}%, ${alphaText(c.a)})` : `hsl(${h}, ${s}%, ${l}%)`,
  };
}
