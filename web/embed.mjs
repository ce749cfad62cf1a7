// Turns the built page into a C++ source that both executables link, so the
// host serves it from memory: as built, and gzip-compressed once here for the
// browsers that accept it.
import { readFileSync, writeFileSync, renameSync } from 'node:fs';
import { constants, gzipSync } from 'node:zlib';

const [input, out] = process.argv.slice(2);
const bytes = readFileSync(input);
// No name or time in the gzip header: the same page gives the same bytes.
const gz = gzipSync(bytes, { level: constants.Z_BEST_COMPRESSION });

function array(name, data) {
  const lines = [];
  for (let i = 0; i < data.length; i += 24) {
    lines.push(Array.from(data.subarray(i, i + 24), (b) => b + ',').join(''));
  }
  return `alignas(16) static const unsigned char ${name}[] = {\n${lines.join('\n')}\n0};`;
}

const src = `// Generated from the built index.html by web/embed.mjs.
#include "service/page.h"
namespace page {
${array('kBytes', bytes)}
${array('kGzip', gz)}
std::string_view bytes() { return {reinterpret_cast<const char*>(kBytes), ${bytes.length}u}; }
std::string_view gzipped() { return {reinterpret_cast<const char*>(kGzip), ${gz.length}u}; }
}  // namespace page
`;
writeFileSync(out + '.tmp', src);
renameSync(out + '.tmp', out);
