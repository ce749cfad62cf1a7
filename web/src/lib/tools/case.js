// Identifier styles. Any letter or digit is a word character; a run of Han
// characters is a word of its own.

const HAN = /\p{Script=Han}/u;

export function words(text) {
  const s = String(text)
    .replace(/([\p{Ll}\p{Nd}])(\p{Lu})/gu, '$1 $2')
    .replace(/(\p{Lu}+)(\p{Lu}\p{Ll})/gu, '$1 $2');
  const out = [];
  for (const piece of s.split(/[^\p{L}\p{M}\p{N}]+/u)) {
    if (!piece) continue;
    // Split where Han text meets other letters: 用户Name → 用户, name.
    let cur = '';
    let han = null;
    for (const ch of piece) {
      const h = HAN.test(ch);
      if (cur && h !== han && !/\p{M}/u.test(ch)) { out.push(cur); cur = ''; }
      cur += ch;
      if (!/\p{M}/u.test(ch)) han = h;
    }
    if (cur) out.push(cur);
  }
  return out.map((w) => w.toLowerCase());
}

const cap = (w) => {
  const [first, ...rest] = w;
  return first ? first.toUpperCase() + rest.join('') : w;
};

export function caseForms(text) {
  const w = words(text);
  if (!w.length) return null;
  return {
    camel: w[0] + w.slice(1).map(cap).join(''),
    pascal: w.map(cap).join(''),
    snake: w.join('_'),
    kebab: w.join('-'),
    constant: w.join('_').toUpperCase(),
    title: w.map(cap).join(' '),
    dot: w.join('.'),
  };
}
