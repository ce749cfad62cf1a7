import { test } from 'node:test';
import assert from 'node:assert/strict';
import { tokenSource, commentLang } from '../../web/src/lib/hl-rules.js';

// The comments the highlighter would colour in a text.
function comments(code, lang) {
  const re = new RegExp(tokenSource(lang, commentLang(lang) === 'js'), 'g');
  return [...code.matchAll(re)].filter((m) => m[1] !== undefined).map((m) => m[1]);
}

test('comment rules by language', () => {
  const cases = [
    // [language, code, comments]
    ['bash', 'kubectl get pods --all-namespaces', []],
    ['bash', 'curl http://x/a // b', []],
    ['bash', 'echo $# ${#a[@]} a#b # 注释', ['# 注释']],
    ['bash', '# 顶行\nls -la', ['# 顶行']],
    ['sh', 'ls;# 分号后', ['# 分号后']],
    ['js', 'i-- // 减一', ['// 减一']],
    ['js', 'this.#count = 1 /* 块 */', ['/* 块 */']],
    ['javascript', 'x = a --b', []],
    ['go', 'x-- 1', []],
    ['go', 'x := 1 // 注释', ['// 注释']],
    ['yaml', 'args: ["--port", 80] # 端口', ['# 端口']],
    ['yaml', 'url: http://h/#frag', []],
    ['sql', "SELECT 1 -- 行尾\nFROM t /* 块 */ # mysql", ['-- 行尾', '/* 块 */', '# mysql']],
    ['sql', "SELECT '--不是' FROM t", []],
    ['lua', 'local x = 1 -- 注释', ['-- 注释']],
    ['lua', '--[[ 多\n行 ]] x = 2', ['--[[ 多\n行 ]]']],
    ['lua', '--[==[ a ]] b ]==]', ['--[==[ a ]] b ]==]']],
    ['haskell', 'main = print 1 -- 注释', ['-- 注释']],
    ['hs', '{- 块\n注释 -} x', ['{- 块\n注释 -}']],
    ['python', 'x = 1  # 注释', ['# 注释']],
    ['text', 'git log --oneline # 看历史', ['# 看历史']],
    ['json', '{"a": "--b"}', []],
    ['nosuch', 'a -- b', []],
  ];
  for (const [lang, code, want] of cases) assert.deepEqual(comments(code, lang), want, lang + ': ' + code);
});

test('strings, numbers and names keep their groups after the comment rule', () => {
  for (const lang of ['lua', 'haskell', 'sql', 'bash', 'toml', 'powershell', 'js']) {
    const re = new RegExp(tokenSource(lang, true), 'g');
    const m = [...'"s" 42 name =>'.matchAll(re)];
    assert.deepEqual(m.map((x) => [2, 3, 4, 5].find((g) => x[g] !== undefined)), [2, 3, 4, 5], lang);
  }
});
