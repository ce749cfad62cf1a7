import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installOfferShown } from '../../web/src/lib/install-offer.js';

test('the install offer shows only for a hosted copy that is not installed and was not dismissed', () => {
  const portable = { app: 'deskloom', installed: false };
  const cases = [
    ['outside the host', null, false, false],
    ['a portable copy', portable, false, true],
    ['dismissed for good', portable, true, false],
    ['installed', { app: 'deskloom', installed: true }, false, false],
    ['installed state unknown', { app: 'deskloom' }, false, false],
    ['another program on the port', { app: 'other', installed: false }, false, false],
    ['a truthy non-boolean dismissal does not count', portable, 'yes', true],
  ];
  for (const [name, host, off, want] of cases) assert.equal(installOfferShown(host, off), want, name);
});
