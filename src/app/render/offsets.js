// Source offsets of the top-level blocks, so that each rendered block can be
// tagged with the editor range it came from.
import { marked } from 'marked';

/**
 * The offset in `raw` of each top-level lexer token ("space" tokens and
 * tokens without text skipped): each token's text, without trailing
 * newlines and passed through `toRaw` (which undoes changes made to the
 * text before lexing), is searched from the end of the previous block; not
 * found, the block starts at that end.
 */
export function offsetsFromTokens(tokens, raw, toRaw = (s) => s) {
  const offsets = [];
  let cursor = 0;
  for (const t of tokens) {
    if (t.type === 'space' || !t.raw) continue;
    const full = toRaw(t.raw);
    const probe = full.replace(/\n+$/, '');
    let off = probe ? raw.indexOf(probe, cursor) : -1;
    if (off < 0) off = cursor;
    offsets.push(off);
    cursor = off + full.length;
  }
  return offsets;
}

/** The block offsets of Markdown text `raw`; without the lexer, the starts of its paragraphs. */
export function blockOffsets(raw) {
  let tokens = null;
  try {
    tokens = marked.lexer(raw);
  } catch { /* fall back to paragraphs */ }
  if (tokens) return offsetsFromTokens(tokens, raw);
  const offsets = [];
  const re = /\n{2,}/g;
  let start = 0;
  for (let m; (m = re.exec(raw)); start = re.lastIndex) {
    if (raw.slice(start, m.index).trim()) offsets.push(start);
  }
  if (raw.slice(start).trim()) offsets.push(start);
  return offsets;
}
