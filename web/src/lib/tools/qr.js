// QR codes through uqr: the module matrix, drawn by the page.
import { encode } from 'uqr';

// Bytes of UTF-8 beyond what version 40 holds at the level: refused with its size.
export function qrMatrix(text, ecc = 'M') {
  const s = String(text);
  if (!s) throw new Error('请输入要编码的内容');
  let r;
  try { r = encode(s, { ecc, border: 0 }); } catch {
    throw new Error('内容过长：' + new TextEncoder().encode(s).length + ' 字节超出二维码容量（纠错级别 ' + ecc + '）');
  }
  return { size: r.size, version: r.version, mask: r.maskPattern, dark: r.data };
}

// An SVG for the page (quiet zone of 4 modules), one path for all dark modules.
export function qrSvg(m, quiet = 4) {
  const n = m.size + quiet * 2;
  let d = '';
  for (let y = 0; y < m.size; y++) {
    for (let x = 0; x < m.size; x++) if (m.dark[y][x]) d += 'M' + (x + quiet) + ' ' + (y + quiet) + 'h1v1h-1z';
  }
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${n} ${n}" shape-rendering="crispEdges"><rect width="${n}" height="${n}" fill="#fff"/><path d="${d}" fill="#000"/></svg>`;
}
