// Where two versions of a long text differ, found without walking every
// character: equal stretches are compared a chunk at a time.

const CHUNK = 4096;

/**
 * The changed range between `a` and `b`: {start, endA, endB}, so that
 * a.slice(0, start) === b.slice(0, start) and a.slice(endA) === b.slice(endB).
 * Equal texts give start === endA === endB === a.length.
 */
export function diffRange(a, b) {
  const max = Math.min(a.length, b.length);
  let start = 0;
  while (start + CHUNK <= max && a.substr(start, CHUNK) === b.substr(start, CHUNK)) start += CHUNK;
  while (start < max && a.charCodeAt(start) === b.charCodeAt(start)) start++;
  let ea = a.length;
  let eb = b.length;
  const room = () => Math.min(ea, eb) - start;
  while (room() >= CHUNK && a.substr(ea - CHUNK, CHUNK) === b.substr(eb - CHUNK, CHUNK)) {
    ea -= CHUNK;
    eb -= CHUNK;
  }
  while (room() > 0 && a.charCodeAt(ea - 1) === b.charCodeAt(eb - 1)) {
    ea--;
    eb--;
  }
  return { start, endA: ea, endB: eb };
}
