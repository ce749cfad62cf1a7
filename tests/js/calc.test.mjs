import test from 'node:test';
import assert from 'node:assert/strict';
import { calculate } from '../../web/src/lib/calc.js';

test('calculations give exact values', () => {
  const cases = [
    ['12*(3+4)', '84'],
    ['12×(3+4)', '84'],
    ['１２＊（３＋４）', '84'],
    ['7 ÷ 2', '3.5'],
    ['1/3 + 1/6', '0.5'],
    ['0.1 + 0.2', '0.3'],
    ['2^10', '1024'],
    ['2**-2', '0.25'],
    ['2^3^2', '512'],
    ['-2^2', '-4'],
    ['2^200', '1606938044258990275541962092341162602522202993782792835301376'],
    ['123456789012345678901234567890 * 987654321', '121932631124828532112482853211126352690'],
    ['99999999999999999999 + 1', '100000000000000000000'],
    ['7 % 3', '1'],
    ['-7 % 3', '-1'],
    ['200 * 15%', '30'],
    ['50%', '0.5'],
    ['0xff + 1', '256'],
    ['0b1010 * 0o10', '80'],
    ['0xff', '255'],
    ['255 to hex', '0xff'],
    ['10 to bin', '0b1010'],
    ['64 in oct', '0o100'],
    ['0x1F to dec', '31'],
    ['sqrt(16)', '4'],
    ['sqrt(1/4)', '0.5'],
    ['sqrt(2)', '1.41421356237'],
    ['sqrt(10^100)', '1' + '0'.repeat(50)],
    ['sqrt(99980001)', '9999'],
    ['sqrt(10^101)', '3.16227766017e50'],
    ['abs(-3.25)', '3.25'],
    ['round(2.5)', '3'],
    ['round(-2.5)', '-3'],
    ['round(3.14159, 2)', '3.14'],
    ['min(3, 1, 2)', '1'],
    ['max(3, 1.5, 2)', '3'],
    ['log(1000)', '3'],
    ['log(8, 2)', '3'],
    ['ln(1)', '0'],
    ['sin(30)', '0.5'],
    ['cos(60)', '0.5'],
    ['sin(180)', '0'],
    ['cos(90)', '0'],
    ['tan(45)', '1'],
    ['sin(-90)', '-1'],
    ['2 * pi', '6.28318530718'],
    ['1/3', '0.333333333333'],
    ['10!', '3628800'],
    ['1e3 + 1', '1001'],
    ['= 6*7', '42'],
    ['3.5 GB to MB', '3584'],
    ['1 KB in B', '1024'],
    ['100 f to c', '37.7777777778'],
    ['100 c to f', '212'],
    ['0 c to k', '273.15'],
    ['5 km to m', '5000'],
    ['1 mi to km', '1.609344'],
    ['1 lb to g', '453.59237'],
    ['90 min to h', '1.5'],
    ['2 days in hours', '48'],
  ];
  for (const [input, want] of cases) {
    const got = calculate(input);
    assert.ok(got, `${input} gives a row`);
    assert.equal(got.value, want, input);
  }
});

test('exactness and the other bases are reported', () => {
  assert.equal(calculate('1/4').exact, true);
  assert.equal(calculate('1/3').exact, false);
  assert.equal(calculate('sqrt(2)').exact, false);
  assert.deepEqual(calculate('12*(3+4)').alt, { hex: '0x54', bin: '0b1010100', oct: '0o124' });
  assert.equal(calculate('1+1').alt, null);
});

test('what cannot be read, or has no value, gives no row', () => {
  const cases = [
    '', '42', '3.14', 'hello', 'wx', '微信', '1 +', '(1+2', '1+2)', '2 3', '1/0', '5 % 0', 'tan(90)', 'sqrt(-1)',
    'log(0)', 'ln(-1)', 'foo(2)', 'round(1, 99)', '2^1000000', '9^9^9', '(-1)!', '2.5!', '2024-01-05', '12:30',
    '3 GB to kg', '100 f to mb', '1.5 to hex', 'min()', 'alert(1)', '1e99999', '10 to base64',
  ];
  for (const input of cases) assert.equal(calculate(input), null, input);
});
