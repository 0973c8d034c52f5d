// The word diff of the edit zone: the passage as first marked against the
// current edit text, as HTML with deletions in <del> and insertions in <ins>.

/** Most table cells the diff builds; a larger middle shows as plain text. */
export const DIFF_MAX_CELLS = 4_000_000;

const TOKEN = /\s+|[A-Za-z0-9]+|[\u4E00-\u9FFF\u3000-\u303F\uFF00-\uFFEF]|[\s\S]/gu;

/** The diff's tokens: white-space runs, ASCII word runs, single CJK characters, else single code points. */
export function diffTokens(text) {
  return String(text ?? '').match(TOKEN) ?? [];
}

function escapeHtml(s) {
  return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

/**
 * The edit steps from `a` to `b`: [op, token] with op "=", "-" or "+", or
 * null when the changed middle is too large for the table. The common head
 * and tail are cut first, so a small change in a long passage stays cheap.
 * On ties deletions come before insertions.
 */
export function diffOps(a, b) {
  const A = diffTokens(a);
  const B = diffTokens(b);
  let head = 0;
  while (head < A.length && head < B.length && A[head] === B[head]) head++;
  let tail = 0;
  while (tail < A.length - head && tail < B.length - head
    && A[A.length - 1 - tail] === B[B.length - 1 - tail]) tail++;
  const m = A.length - head - tail;
  const n = B.length - head - tail;
  if ((m + 1) * (n + 1) > DIFF_MAX_CELLS) return null;
  const ops = [];
  for (let i = 0; i < head; i++) ops.push(['=', A[i]]);
  // L[i][j]: longest common subsequence of the middles from i and j on.
  const w = n + 1;
  const L = new Uint32Array((m + 1) * w);
  for (let i = m - 1; i >= 0; i--) {
    for (let j = n - 1; j >= 0; j--) {
      L[i * w + j] = A[head + i] === B[head + j]
        ? L[(i + 1) * w + j + 1] + 1
        : Math.max(L[(i + 1) * w + j], L[i * w + j + 1]);
    }
  }
  let i = 0;
  let j = 0;
  while (i < m && j < n) {
    if (A[head + i] === B[head + j]) {
      ops.push(['=', A[head + i]]);
      i++;
      j++;
    } else if (L[(i + 1) * w + j] >= L[i * w + j + 1]) {
      ops.push(['-', A[head + i++]]);
    } else {
      ops.push(['+', B[head + j++]]);
    }
  }
  while (i < m) ops.push(['-', A[head + i++]]);
  while (j < n) ops.push(['+', B[head + j++]]);
  for (let k = A.length - tail; k < A.length; k++) ops.push(['=', A[k]]);
  return ops;
}

/** The diff as HTML; beyond the bound, the new text alone, escaped. */
export function aiDiff(a, b) {
  const ops = diffOps(a, b);
  if (!ops) return escapeHtml(String(b ?? ''));
  let html = '';
  for (const [op, tok] of ops) {
    const t = escapeHtml(tok);
    html += op === '=' ? t : op === '-' ? `<del>${t}</del>` : `<ins>${t}</ins>`;
  }
  return html;
}
