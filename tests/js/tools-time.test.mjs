// Time stamps and date strings, read in Asia/Shanghai (no daylight saving).
process.env.TZ = 'Asia/Shanghai';
const { test } = await import('node:test');
const assert = (await import('node:assert/strict')).default;
const { parseTime, formatLocal } = await import('../../web/src/lib/tools/time.js');

// Expected values computed once with Python's datetime and zoneinfo
// (datetime.fromtimestamp(…, ZoneInfo('Asia/Shanghai')), strptime(…).replace(tzinfo=…),
// email.utils.parsedate_to_datetime for the mail form).
const READ = [
  ['1763875200', 1763875200000, '2025-11-23 13:20:00'],
  ['1763875200000', 1763875200000, '2025-11-23 13:20:00'],
  ['12345', 12345000, '1970-01-01 11:25:45'],
  ['-86400', -86400000, '1969-12-31 08:00:00'],
  ['-2209017943', -2209017943000, '1900-01-01 00:00:00'],
  ['1700000000.5', 1700000000500, '2023-11-15 06:13:20'],
  ['2024-02-29', 1709136000000, '2024-02-29 00:00:00'],
  ['2024-02-29 00:00:00', 1709136000000, '2024-02-29 00:00:00'],
  ['2024/02/29', 1709136000000, '2024-02-29 00:00:00'],
  ['1900-01-01 00:00:00', -2209017943000, '1900-01-01 00:00:00'],
  ['2023-11-21 10:00:00.250', 1700532000250, '2023-11-21 10:00:00'],
  ['2023-11-21T10:00:00Z', 1700560800000, '2023-11-21 18:00:00'],
  ['2024-02-29T10:00:00-05:00', 1709218800000, '2024-02-29 23:00:00'],
  ['2023年11月21日 10:00', 1700532000000, '2023-11-21 10:00:00'],
  ['Tue, 21 Nov 2023 10:00:00 GMT', 1700560800000, '2023-11-21 18:00:00'],
  ['21 Nov 2023 10:00 +0800', 1700532000000, '2023-11-21 10:00:00'],
];

test('time stamps and dates read to the right instant', () => {
  for (const [text, ms, local] of READ) {
    assert.equal(parseTime(text), ms, text);
    assert.equal(formatLocal(ms), local, text);
  }
});

// Python's strptime refuses each of these (ValueError).
test('impossible dates and other text are refused, not rolled over', () => {
  for (const text of ['2023-02-29 00:00:00', '2024-02-30', '2024-13-01', '2024-04-31 10:00', '2024-01-01 24:00:00',
    '2024-01-01 10:60', '', 'yesterday', '12:00', '99999999999999999999']) {
    assert.equal(parseTime(text), null, text);
  }
});
