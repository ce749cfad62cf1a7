// Unix permissions: octal ↔ symbolic, with setuid, setgid and sticky.

const WHO = ['u', 'g', 'o'];

// Mode bits (0–0o7777) from "755", "0644", "4755", "rwxr-xr-x", "-rw-r--r--" or "u=rwx,g=rx,o=";
// null when it is none of those.
export function readMode(text) {
  const s = String(text).trim();
  if (/^0?[0-7]{3,4}$/.test(s)) return parseInt(s, 8);
  const sym = /^[-dlcbps]?([r-][w-][xsS-])([r-][w-][xsS-])([r-][w-][xtT-])$/.exec(s);
  if (sym) {
    let m = 0;
    sym.slice(1).forEach((tri, k) => {
      const shift = 6 - k * 3;
      if (tri[0] === 'r') m |= 4 << shift;
      if (tri[1] === 'w') m |= 2 << shift;
      if ('xst'.includes(tri[2])) m |= 1 << shift;
      if ('sStT'.includes(tri[2])) m |= [0o4000, 0o2000, 0o1000][k];
    });
    return m;
  }
  if (/^([ugoa]*=[rwxst]*)(,[ugoa]*=[rwxst]*)*$/.test(s)) {
    let m = 0;
    for (const clause of s.split(',')) {
      const [who, perms] = clause.split('=');
      const whom = !who || who.includes('a') ? WHO : WHO.filter((w) => who.includes(w));
      for (const w of whom) {
        const shift = 6 - WHO.indexOf(w) * 3;
        m &= ~(7 << shift);
        if (perms.includes('r')) m |= 4 << shift;
        if (perms.includes('w')) m |= 2 << shift;
        if (perms.includes('x')) m |= 1 << shift;
        if (perms.includes('s') && w !== 'o') m |= w === 'u' ? 0o4000 : 0o2000;
        if (perms.includes('t') && w === 'o') m |= 0o1000;
      }
    }
    return m;
  }
  return null;
}

// The forms `ls -l` and `chmod` use for mode bits.
export function modeForms(m) {
  let sym = '';
  for (let k = 0; k < 3; k++) {
    const t = (m >> (6 - k * 3)) & 7;
    const special = m & [0o4000, 0o2000, 0o1000][k];
    const x = t & 1;
    sym += (t & 4 ? 'r' : '-') + (t & 2 ? 'w' : '-') + (special ? (k === 2 ? (x ? 't' : 'T') : (x ? 's' : 'S')) : x ? 'x' : '-');
  }
  const octal = (m & 0o7000 ? m.toString(8).padStart(4, '0') : m.toString(8).padStart(3, '0'));
  const clause = (k) => {
    const t = (m >> (6 - k * 3)) & 7;
    return WHO[k] + '=' + (t & 4 ? 'r' : '') + (t & 2 ? 'w' : '') + (t & 1 ? 'x' : '') +
      ((k < 2 && m & [0o4000, 0o2000][k]) ? 's' : '') + (k === 2 && m & 0o1000 ? 't' : '');
  };
  return { octal, symbolic: sym, command: 'chmod ' + octal + ' file', clauses: [0, 1, 2].map(clause).join(',') };
}
