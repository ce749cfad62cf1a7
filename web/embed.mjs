// Turns the built page into a C++ source that both executables link, so the
// host serves it from memory.
import { readFileSync, writeFileSync, renameSync } from 'node:fs';

const [input, out] = process.argv.slice(2);
const bytes = readFileSync(input);
const lines = [];
for (let i = 0; i < bytes.length; i += 24) {
  lines.push(Array.from(bytes.subarray(i, i + 24), (b) => b + ',').join(''));
}
const src = `// Generated from the built index.html by web/embed.mjs.
#include "service/page.h"
namespace page {
alignas(16) static const unsigned char kBytes[] = {
${lines.join('\n')}
0};
std::string_view bytes() { return {reinterpret_cast<const char*>(kBytes), ${bytes.length}u}; }
}  // namespace page
`;
writeFileSync(out + '.tmp', src);
renameSync(out + '.tmp', out);
