// What starts a comment, by language, and the token pattern the highlighter
// scans with. "--" is a comment only where the language says so (SQL, Lua,
// Haskell): in a shell line such as `kubectl get pods --all-namespaces` it is
// an option. "#" in shells, YAML and the like starts a comment only at the
// start of a word, so `$#`, `${#a[@]}` and `a#b` stay code.

const SLASH_LINE = String.raw`\/\/[^\n]*`;
const SLASH_BLOCK = String.raw`\/\*[\s\S]*?\*\/`;
const DASH_LINE = String.raw`--[^\n]*`;
const HASH_ANY = String.raw`#[^\n]*`;
// At the start of the text or after white space or a shell separator.
const HASH_WORD = String.raw`(?<![^\s;|&(])#[^\n]*`;

const C_LIKE = [SLASH_BLOCK, SLASH_LINE];
const HASH_ONLY = [HASH_WORD];

// Comment patterns by language, longest forms first.
export const COMMENT_RULES = {
  go: C_LIKE,
  java: C_LIKE,
  js: C_LIKE,
  css: [SLASH_BLOCK],
  sql: [SLASH_BLOCK, DASH_LINE, HASH_ANY], // "#" as MySQL writes it
  // Long comments --[[ ]], --[=[ ]=], --[==[ ]==]; a back-reference would add a group.
  lua: ['', '=', '=='].map((e) => String.raw`--\[${e}\[[\s\S]*?\]${e}\]`).concat(DASH_LINE),
  haskell: [String.raw`\{-[\s\S]*?-\}`, DASH_LINE],
  bash: HASH_ONLY,
  yaml: HASH_ONLY,
  nginx: HASH_ONLY,
  python: HASH_ONLY,
  toml: [HASH_WORD, String.raw`(?<![^\n])[ \t]*;[^\n]*`],
  powershell: [String.raw`<#[\s\S]*?#>`, HASH_WORD],
  html: [String.raw`<!--[\s\S]*?-->`],
  // Text without a known language: the common forms, but never "--".
  text: [SLASH_BLOCK, SLASH_LINE, HASH_WORD],
};

const ALIAS = {
  javascript: 'js', jsx: 'js', ts: 'js', typescript: 'js', tsx: 'js', json: 'js', jsonc: 'js',
  c: 'java', cpp: 'java', 'c++': 'java', cs: 'java', csharp: 'java', kotlin: 'java', rust: 'java', swift: 'java', scala: 'java',
  golang: 'go', mysql: 'sql', postgres: 'sql', postgresql: 'sql', sqlite: 'sql',
  sh: 'bash', shell: 'bash', zsh: 'bash', console: 'bash', dockerfile: 'bash', makefile: 'bash', make: 'bash',
  yml: 'yaml', py: 'python', hs: 'haskell', ini: 'toml', conf: 'nginx', ps1: 'powershell', pwsh: 'powershell',
  xml: 'html', svg: 'html', vue: 'html',
};

// The comment rule a language uses.
export function commentLang(lang) {
  const l = String(lang || 'text').toLowerCase();
  const c = ALIAS[l] || l;
  return COMMENT_RULES[c] ? c : 'text';
}

// The highlighter's token pattern: (comment) | (string) | (number) | (identifier),
// and for JavaScript-like text also (=>). Groups 1 to 5 in that order; the
// comment alternatives use no numbered groups of their own.
export function tokenSource(lang, arrow) {
  return `(${COMMENT_RULES[commentLang(lang)].join('|')})` +
    String.raw`|("(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*')` +
    String.raw`|((?<!\w)\d+(?:\.\d+)?(?!\w))` +
    String.raw`|([A-Za-z_]\w*)` +
    (arrow ? '|(=>)' : '');
}
