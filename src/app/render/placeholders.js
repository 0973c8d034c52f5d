// Placeholder tokens: a piece of text taken out of the document while the
// parser and the sanitiser run, and put back afterwards. A token is U+200B,
// a kind word, a decimal index and U+200B; it holds no "<", ">" or newline,
// so neither the parser nor the sanitiser changes it.

export const ZWSP = '\u200B';

/**
 * Stands between the HTML of consecutive source pieces when the render asks
 * for it, so that the mount parses only the pieces that changed. Sanitised
 * HTML holds no comment.
 */
export const PIECE_MARK = '<!--piece-->';
/**
 * What a zero-width space of the document itself stands as while tokens are
 * in the text (one character for one, so offsets hold): a noncharacter.
 */
export const ZWSP_STAND_IN = '\uFDD0';
const STAND_IN_ALL = new RegExp(ZWSP_STAND_IN, 'g');

/** `s` with the document's own zero-width spaces back in place of their stand-ins. */
export function ownZwsp(s) {
  return s.includes(ZWSP_STAND_IN) ? s.replace(STAND_IN_ALL, ZWSP) : s;
}

/** The token for entry `index` of a store of kind `kind`. */
export function token(kind, index) {
  return ZWSP + kind + index + ZWSP;
}

/** A function that pushes a value into `store` and returns its token. */
export function tokenMaker(kind, store) {
  return (value) => token(kind, store.push(value) - 1);
}

const patterns = new Map();

// The global pattern matching every token of one kind; the index is group 1.
function tokenPattern(kind) {
  let re = patterns.get(kind);
  if (!re) {
    re = new RegExp(ZWSP + kind + '(\\d+)' + ZWSP, 'g');
    patterns.set(kind, re);
  }
  re.lastIndex = 0;
  return re;
}

/** Matches a token of any kind that carries document text (not CODE or MERMAID). */
export const TEXT_TOKEN_RE = new RegExp(ZWSP + '(MATH|CITE|WIKI)(\\d+)' + ZWSP, 'g');
/** Matches a token of any kind that stands for source text (not MERMAID). */
export const SOURCE_TOKEN_RE = new RegExp(ZWSP + '(CODE|MATH|CITE|WIKI)(\\d+)' + ZWSP, 'g');

/**
 * Replaces every token of `kind` in one pass by `value(index)`, or by the
 * entry `value[index]` when given an array; an index without an entry
 * becomes the empty string.
 */
export function restoreTokens(s, kind, value) {
  if (s.indexOf(ZWSP + kind) < 0) return s;
  const get = typeof value === 'function' ? value : (i) => value[i];
  return s.replace(tokenPattern(kind), (_, i) => {
    const v = get(Number(i));
    return v == null ? '' : v;
  });
}
