// The page's pinyin readings for tests, built as the page build builds them.
import { pinyinDictSource } from '../../web/pinyin-dict.mjs';
import { readingsFromDict } from '../../web/src/lib/rank.js';

let readings = null;
export function pageReadings() {
  if (!readings) {
    const src = pinyinDictSource();
    readings = readingsFromDict(JSON.parse(src.slice(src.indexOf('"'), src.lastIndexOf('"') + 1)));
  }
  return readings;
}
