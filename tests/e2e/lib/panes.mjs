// What the two panes show, read in the page (passed to it as a function):
// both scroll positions and ranges, and the section number at the middle of
// each pane, for documents whose every non-blank line names its section.
export function panesShown() {
  const pv = document.getElementById('preview');
  const ed = document.querySelector('.cm-scroller');
  const section = (pane) => {
    const r = pane.getBoundingClientRect();
    for (let d = 0; d < r.height / 2; d += 4) {
      for (const y of [r.top + r.height / 2 + d, r.top + r.height / 2 - d]) {
        const unit = document.elementFromPoint(r.left + r.width / 3, y)?.closest('.cm-line, h2, p, li');
        const m = unit && pane.contains(unit) && /(\d+)/.exec(unit.textContent);
        if (m) return Number(m[1]);
      }
    }
    return null;
  };
  const pvR = pv.scrollHeight - pv.clientHeight;
  return { pv: pv.scrollTop, ed: ed.scrollTop, pvR, edR: ed.scrollHeight - ed.clientHeight,
    pvEnd: pvR - pv.scrollTop <= 1, pvS: section(pv), edS: section(ed) };
}

/** Sections "## Heading i" whose every non-blank source line names i; `words` sets the paragraph's length. */
export const sections = (n, words) => Array.from({ length: n }, (_, i) => `## Heading ${i}\n\nSection ${i}: ${'some words of text here '.repeat(words)}\n\n- item ${i} one\n- item ${i} two\n`).join('\n');
