// JWT: decoding what users paste, the time claims, and signature checks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { decodeJwt, jwtStatus, verifyJwt, b64urlOf } from '../../web/src/lib/tools/jwt.js';

// Tokens signed once outside: HS* with Python's hmac (secret "corvalin-secret"),
// RS256 / PS384 (salt 48) / ES256 / ES384 with `openssl dgst -sign`, the ECDSA
// DER signatures turned into JWS's r‖s by hand. Only public keys are kept.
const FX = JSON.parse(readFileSync(new URL('./fixtures/jwt.json', import.meta.url)));
const KEY = { HS256: 'corvalin-secret', HS512: 'corvalin-secret', RS256: FX.rsa, PS384: FX.rsa, ES256: FX.ec, ES384: FX.ec384 };

test('signatures check with the right key and fail with another or a changed token', async () => {
  for (const alg of ['HS256', 'HS512', 'RS256', 'PS384', 'ES256', 'ES384']) {
    const tok = FX[alg];
    const d = decodeJwt(tok);
    assert.equal(d.header.alg, alg);
    assert.deepEqual(await verifyJwt(d, KEY[alg]), { ok: true, message: '签名有效 · ' + alg }, alg);
    const wrong = alg.startsWith('HS') ? 'other-secret' : alg.startsWith('ES') ? (alg === 'ES256' ? FX.ec384 : FX.ec) : FX.ec;
    assert.equal((await verifyJwt(d, wrong)).ok, false, alg + ' wrong key');
    const parts = tok.split('.');
    const forged = b64urlOf(new TextEncoder().encode(JSON.stringify({ iss: 'deskloom', sub: '1', iat: 1763875200, exp: 4102444800 })));
    assert.equal((await verifyJwt(decodeJwt(parts[0] + '.' + forged + '.' + parts[2]), KEY[alg])).ok, false, alg + ' forged');
  }
});

test('pasted forms: Bearer prefix, wrapped lines, quotes', () => {
  const tok = FX.HS256;
  for (const text of ['Bearer ' + tok, 'Authorization: Bearer ' + tok, tok.slice(0, 30) + '\n' + tok.slice(30, 70) + '\r\n  ' + tok.slice(70), '"' + tok + '"']) {
    assert.deepEqual(decodeJwt(text).payload, { iss: 'deskloom', sub: '1001', iat: 1763875200, exp: 4102444800 });
  }
  for (const [text, msg] of [['abc', /至少两段/], ['a.b.c.d.e', /JWE/], ['e30.%%%.x', /Payload 不是合法的 Base64url/], ['e30.eyJh.x', /Payload/]]) {
    assert.throws(() => decodeJwt(text), msg, text);
  }
});

test('expired on and after exp; alg none and nbf are called out', () => {
  const p = { exp: 1700000000, nbf: 1600000000 };
  assert.equal(jwtStatus({ alg: 'HS256' }, p, 1699999999).expired, false);
  assert.equal(jwtStatus({ alg: 'HS256' }, p, 1700000000).expired, true);
  assert.equal(jwtStatus({ alg: 'HS256' }, {}, 1700000000).expired, null);
  assert.match(jwtStatus({ alg: 'none' }, p, 1).notes.join(), /alg 为 none/);
  assert.equal(jwtStatus({ alg: 'none' }, p, 1).early, true);
});
