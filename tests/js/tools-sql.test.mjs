// SQL formatter: literals, quoted names and comments byte for byte; function
// arguments and IN lists stay on their line; subqueries lay out like the top.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { formatSql } from '../../web/src/lib/tools/sql.js';

// The layouts are ours; the cases SQLite can run (doubled quotes, `…`, "…", […],
// comments, a subquery) were run once, before and after formatting, with
// Python's sqlite3 and gave the same rows. The rest are MySQL / PostgreSQL forms
// (backslash escapes, E'…', $tag$…$tag$) whose literal must come out unchanged.
const CASES = [
  ["select 'a\\' from t where x' from t",
   "SELECT 'a\\' from t where x'\nFROM t"],
  ["select $$ from x where y $$ from t",
   "SELECT $$ from x where y $$\nFROM t"],
  ["select $fn$ it's from $fn$ as body, 1 from t",
   "SELECT $fn$ it's from $fn$ as body,\n  1\nFROM t"],
  ["select a, 'it''s from here' as s from t where b = 'x'' or y'",
   "SELECT a,\n  'it''s from here' as s\nFROM t\nWHERE b = 'x'' or y'"],
  ["SELECT E'it\\'s from' , N'x''y' FROM t",
   "SELECT E'it\\'s from',\n  N'x''y'\nFROM t"],
  ["select `order from`, \"select x\", [group by] from `t where`",
   "SELECT `order from`,\n  \"select x\",\n  [group by]\nFROM `t where`"],
  ["select a -- from here, b\n, b /* where , c */ from t",
   "SELECT a -- from here, b\n  ,\n  b /* where , c */\nFROM t"],
  ["select concat(a, b), coalesce(x, y, 0) as z from t where f(a, b) and extract(year from d) = 2020",
   "SELECT concat(a, b),\n  coalesce(x, y, 0) as z\nFROM t\nWHERE f(a, b)\n  AND extract(year from d) = 2020"],
  ["select id from t where id in (select id from u where a = 1 and b = 2) order by id",
   "SELECT id\nFROM t\nWHERE id in (\n  SELECT id\n  FROM u\n  WHERE a = 1\n    AND b = 2)\nORDER BY id"],
  ["select o.id, o.order_no, u.name, o.amount from orders o left join users u on o.user_id = u.id where o.status = 'PAID' and o.created_at >= '2026-11-01' order by o.created_at desc limit 50",
   "SELECT o.id,\n  o.order_no,\n  u.name,\n  o.amount\nFROM orders o\nLEFT JOIN users u\nON o.user_id = u.id\nWHERE o.status = 'PAID'\n  AND o.created_at >= '2026-11-01'\nORDER BY o.created_at desc\nLIMIT 50"],
];

test('SQL formatting keeps every literal and lays out the rest', () => {
  for (const [src, want] of CASES) assert.equal(formatSql(src), want, src);
});

test('an unterminated literal or comment runs to the end untouched', () => {
  assert.equal(formatSql("select 'abc from t where"), "SELECT 'abc from t where");
  assert.equal(formatSql('select a /* from t'), 'SELECT a /* from t');
  assert.equal(formatSql('select a from t -- where x'), 'SELECT a\nFROM t -- where x');
});
