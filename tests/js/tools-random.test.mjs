// Generators: passwords with every ticked class and no bias, UUID v4/v7, ULID.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { password, randBelow, PWD_SETS, entropy, uuid4, uuid7, ulid, idTime } from '../../web/src/lib/tools/random.js';

const SETS = PWD_SETS.map((s) => s[2]);

test('a password holds one of each ticked class, at every length', () => {
  for (const len of [6, 8, 16]) {
    for (let n = 0; n < 300; n++) {
      const p = password(SETS, len);
      assert.equal([...p].length, len);
      for (const set of SETS) assert.ok([...p].some((c) => set.includes(c)), p + ' lacks ' + set);
    }
  }
  assert.match(password([SETS[2]], 6), /^[2-9]{6}$/);
  assert.equal(password([], 6), '');
  assert.equal(entropy(6, 8), 18);
});

// 2^32 is not a multiple of 6, so the top 4 values of a 32-bit draw would
// favour 0–3 under a plain modulo: the source is fed two of them, which must
// be drawn again, then 7 (→ 1). A chi-square over 60 000 real draws (5 degrees
// of freedom, 0.999 quantile 20.5) checks the spread.
test('random indices are drawn by rejection, not reduced', () => {
  const seq = [4294967292, 4294967295, 7];
  let k = 0;
  const rand = (buf) => { for (let i = 0; i < buf.length; i++) buf[i] = seq[Math.min(k++, seq.length - 1)]; return buf; };
  assert.equal(randBelow(6, rand), 1);
  const counts = new Array(6).fill(0);
  for (let i = 0; i < 60000; i++) counts[randBelow(6)]++;
  const chi = counts.reduce((s, c) => s + (c - 10000) ** 2 / 10000, 0);
  assert.ok(chi < 20.5, 'chi-square ' + chi);
});

// RFC 9562 appendix A.6: 017F22E2-79B0-7CC3-98C4-DC0C0C07398F for 0x017F22E279B0 ms,
// given its random bits. ULID: the time prefix of the ULID format's own example
// 01ARYZ6S41… decodes to 1469918176385 (Crockford Base32 by Python).
test('UUID v7 and ULID carry their time', () => {
  const fixed = (bytes) => (buf) => { buf.set(bytes.slice(0, buf.length)); return buf; };
  const rfc = fixed([0, 0, 0, 0, 0, 0, 0x7c, 0xc3, 0x98, 0xc4, 0xdc, 0x0c, 0x0c, 0x07, 0x39, 0x8f]);
  assert.equal(uuid7(1645557742000, rfc), '017f22e2-79b0-7cc3-98c4-dc0c0c07398f');
  assert.equal(idTime('017F22E2-79B0-7CC3-98C4-DC0C0C07398F'), 1645557742000);
  const u = ulid(1469918176385, fixed([1, 2, 3, 4, 5, 6, 7, 8, 9, 10]));
  assert.equal(u, '01ARYZ6S41' + '041061050R3GG28A');
  assert.equal(idTime('01ARYZ6S41TSV4RRFFQ69G5FAV'), 1469918176385);
  assert.match(uuid4(), /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.equal(idTime(uuid4()), null);
  assert.ok(uuid7(Date.now()) < uuid7(Date.now() + 1), 'v7 sorts by time');
});
