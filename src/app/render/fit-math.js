// Display math fitting: a formula wider than the preview is broken into
// rows at its top-level operators, or, where that is impossible or still
// too wide, scaled down. Every pass starts from the TeX in data-tex, so a
// wider pane undoes an earlier break; fitted forms are kept per TeX and
// width, so an unchanged formula is not measured again.
import { KATEX_OPTIONS } from './math.js';
import { previewEl } from './large-state.js';

const OVERFLOW_SLACK = 4;
const NUMBER_GAP = 12;
const NARROW_STEP = 16;
const MAX_ATTEMPTS = 12;
const MIN_FONT_PX = 8;
const RESIZE_DEBOUNCE_MS = 150;
const FIT_CACHE_MAX = 500;

const BREAKABLE_ENVS = new Set(['align', 'align*', 'gather', 'gather*']);
const ENV_RE = /\\begin\s*\{([A-Za-z]+\*?)\}([\s\S]*?)\\end\s*\{\1\}/;

/** Cached fitted forms: TeX + width -> {html, font} (html null: the plain render fits). */
const fitCache = new Map();

const katexOpts = { ...KATEX_OPTIONS, displayMode: true };
const renderTex = (katex, tex) => katex.renderToString(tex, katexOpts);

/**
 * The positions of the characters of `tex` that lie at the top level: not
 * inside braces, \left … \right or \begin … \end. Calls visit(i, ch) for
 * each top-level character; a top-level "\\" is reported as "\\".
 */
export function scanTopLevel(tex, visit) {
  let depth = 0;
  for (let i = 0; i < tex.length;) {
    const c = tex[i];
    if (c === '\\') {
      const next = tex[i + 1];
      if (next === '\\') {
        if (depth === 0) visit(i, '\\\\');
        i += 2;
        continue;
      }
      if (next === '{' || next === '}') {
        i += 2;
        continue;
      }
      const m = /^\\([A-Za-z]+)/.exec(tex.slice(i, i + 12));
      if (m) {
        const name = m[1];
        let j = i + m[0].length;
        if (name === 'left' || name === 'right') {
          while (tex[j] === ' ') j++;
          // The delimiter: one character or a control word (\{, \langle, \lvert).
          if (tex[j] === '\\') {
            const d = /^\\([A-Za-z]+|.)/.exec(tex.slice(j, j + 12));
            j += d ? d[0].length : 1;
          } else j += 1;
          depth += name === 'left' ? 1 : -1;
          i = j;
          continue;
        }
        if (name === 'begin' || name === 'end') {
          const env = /^\s*\{[^}]*\}/.exec(tex.slice(j, j + 40));
          if (env) j += env[0].length;
          depth += name === 'begin' ? 1 : -1;
          i = j;
          continue;
        }
        i = j;
        continue;
      }
      i += 2;
      continue;
    }
    if (c === '{') depth++;
    else if (c === '}') depth--;
    else if (depth === 0) visit(i, c);
    i++;
  }
}

function opPositions(tex, ops) {
  const out = [];
  scanTopLevel(tex, (i, c) => {
    if (ops.includes(c)) out.push(i);
  });
  return out;
}

function cutBefore(tex, positions) {
  const segs = [];
  let last = 0;
  for (const p of positions) {
    segs.push(tex.slice(last, p));
    last = p;
  }
  segs.push(tex.slice(last));
  return segs;
}

/** A single-line formula broken at its top-level "=", "+" and "-" into a gathered block, or null. */
export function wrapTexToFit(tex, maxWidth, measure) {
  // An equation number stays outside the rows.
  const tagM = /\\tag\*?\s*\{[^{}]*\}/.exec(tex);
  if (tagM) {
    const inner = wrapTexToFit(tex.slice(0, tagM.index) + tex.slice(tagM.index + tagM[0].length), maxWidth, measure);
    return inner == null ? null : inner + ' ' + tagM[0];
  }
  const pos = opPositions(tex, ['=', '+', '-']);
  if (!pos.length) return null;
  const lines = [];
  let line = '';
  for (const seg of cutBefore(tex, pos)) {
    if (!line || measure(line + seg) <= maxWidth) line += seg;
    else {
      lines.push(line);
      line = seg;
    }
  }
  lines.push(line);
  const kept = lines.map((l) => l.trim()).filter(Boolean);
  if (kept.length < 2) return null;
  return '\\begin{gathered} ' + kept.join(' \\\\ ') + ' \\end{gathered}';
}

/** The rows of an environment body, cut at top-level "\\" (not "\\[" or "\\]"). */
export function splitTexLines(body) {
  const rows = [];
  let last = 0;
  scanTopLevel(body, (i, c) => {
    if (c !== '\\\\') return;
    const after = body[i + 2];
    if (after === '[' || after === ']') return;
    rows.push(body.slice(last, i));
    last = i + 2;
  });
  rows.push(body.slice(last));
  if (rows.length && !rows[rows.length - 1].trim()) rows.pop();
  return rows;
}

/** One over-wide row broken at its top-level "+" and "-", continuations after "& " when `useAmp`; or null. */
export function breakOneLine(line, maxWidth, widthOf, useAmp) {
  let amp = -1;
  scanTopLevel(line, (i, c) => {
    if (c === '&' && amp < 0) amp = i;
  });
  const prefix = amp >= 0 ? line.slice(0, amp + 1) : '';
  const rest = amp >= 0 ? line.slice(amp + 1) : line;
  const pos = opPositions(rest, ['+', '-']);
  if (!pos.length) return null;
  const segs = cutBefore(rest, pos);
  const rows = [];
  let row = prefix + segs[0];
  for (const seg of segs.slice(1)) {
    if (widthOf(row + seg) <= maxWidth) row += seg;
    else {
      rows.push(row);
      row = (useAmp ? '& ' : '') + seg.replace(/^\s+/, '');
    }
  }
  rows.push(row);
  if (rows.length < 2) return null;
  return rows.map((r, i) => (i ? '\\notag ' + r : r)).join(' \\\\ ');
}

/** An align or gather environment with its over-wide rows continued on extra rows, or null. */
export function wrapMultiLineToFit(tex, maxWidth, measure) {
  const m = ENV_RE.exec(tex);
  if (!m) return null;
  const env = m[1];
  if (!BREAKABLE_ENVS.has(env)) return null;
  const before = tex.slice(0, m.index);
  const after = tex.slice(m.index + m[0].length);
  const rowWidth = (r) => measure('\\begin{aligned} ' + r + ' \\end{aligned}');
  let changed = false;
  const rows = splitTexLines(m[2]).map((r) => {
    if (!r.trim() || rowWidth(r) <= maxWidth) return r;
    const b = breakOneLine(r, maxWidth, rowWidth, env.startsWith('align'));
    if (b == null) return r;
    changed = true;
    return b;
  });
  if (!changed) return null;
  const body = rows.map((r) => r.trim()).filter(Boolean).join(' \\\\ ');
  return `${before}\\begin{${env}} ${body} \\end{${env}}${after}`;
}

function decodeTex(el) {
  const raw = el.getAttribute('data-tex');
  if (!raw) return '';
  try {
    return decodeURIComponent(raw);
  } catch {
    return '';
  }
}

// Whether the first row of the formula clears its equation number.
function firstRowFits(disp) {
  const tag = disp.querySelector('.tag');
  if (!tag) return true;
  const tr = tag.getBoundingClientRect();
  let right = -Infinity;
  const html = disp.querySelector('.katex-html');
  if (!html) return true;
  for (const leaf of html.querySelectorAll('*')) {
    // KaTeX's struts (zero-width spaces) are no visible part of the row.
    if (leaf.children.length || tag.contains(leaf) || !leaf.textContent.replace(/[\s\u200b]/g, '')) continue;
    const r = leaf.getBoundingClientRect();
    if (!(r.width > 0) || Math.abs(r.top - tr.top) > NUMBER_GAP) continue;
    right = Math.max(right, r.right);
  }
  return right <= tr.left - 2;
}

/** Scales a display down to its width (never below 8 pixels). */
export function fitOne(kd) {
  if (!(kd.scrollWidth > kd.clientWidth + 1)) return null;
  let fs = parseFloat(getComputedStyle(kd).fontSize);
  if (!Number.isFinite(fs) || fs <= 0) fs = 16;
  const size = Math.max(MIN_FONT_PX, (fs * kd.clientWidth) / kd.scrollWidth * 0.98);
  kd.style.fontSize = size + 'px';
  return size;
}

function remember(key, value) {
  if (fitCache.size >= FIT_CACHE_MAX) fitCache.delete(fitCache.keys().next().value);
  fitCache.set(key, value);
}

// data-fitted tells what a pass did ("break", "scale" or both), so that the
// next pass starts again from the TeX.
function markFitted(el, form) {
  const how = [form.html != null ? 'break' : '', form.font != null ? 'scale' : ''].filter(Boolean).join(' ');
  if (how) {
    if (el.getAttribute('data-fitted') !== how) el.setAttribute('data-fitted', how);
  } else if (el.hasAttribute('data-fitted')) el.removeAttribute('data-fitted');
}

function applyForm(el, form) {
  if (form.html != null) el.innerHTML = form.html;
  const disp = el.querySelector('.katex-display');
  if (disp && form.font != null) disp.style.fontSize = form.font + 'px';
  markFitted(el, form);
}

function fitFormula(katex, el, measureSpan) {
  const tex = decodeTex(el);
  let disp = el.querySelector('.katex-display');
  if (!disp) return;
  // Writes only where something changes: each write would lay the page out again.
  if (disp.style.fontSize) disp.style.fontSize = '';
  if (tex && el.hasAttribute('data-fitted')) {
    // An earlier pass broke or scaled it: start again from the TeX.
    let html;
    try {
      html = renderTex(katex, tex);
    } catch {
      return;
    }
    el.innerHTML = html;
    el.removeAttribute('data-fitted');
    disp = el.querySelector('.katex-display');
    if (!disp) return;
  }
  const width = disp.clientWidth;
  const key = tex + '\u0000' + width;
  const known = tex ? fitCache.get(key) : undefined;
  if (known) {
    applyForm(el, known);
    return;
  }
  if (disp.scrollWidth - disp.clientWidth <= OVERFLOW_SLACK) {
    if (tex) remember(key, { html: null, font: null });
    return;
  }
  let form = { html: null, font: null };
  if (tex) {
    const measure = (t) => {
      // Breaking re-renders the formula, which takes the span out: put it back.
      const span = measureSpan();
      span.replaceChildren();
      try {
        span.innerHTML = katex.renderToString(t, { ...katexOpts, throwOnError: false });
        const k = span.querySelector('.katex');
        return k ? k.scrollWidth : Infinity;
      } catch {
        return Infinity;
      }
    };
    const multi = /\\begin\s*\{/.test(tex);
    const tag = disp.querySelector('.tag');
    let avail = disp.clientWidth - (tag ? tag.getBoundingClientRect().width : 0) - NUMBER_GAP;
    const original = el.innerHTML;
    for (let n = 0; n < MAX_ATTEMPTS; n++) {
      const broken = multi ? wrapMultiLineToFit(tex, avail, measure) : wrapTexToFit(tex, avail, measure);
      if (broken == null) break;
      let html;
      try {
        html = renderTex(katex, broken);
      } catch {
        break;
      }
      // A broken form that KaTeX cannot parse is never kept.
      if (html.includes('katex-error')) break;
      el.innerHTML = html;
      disp = el.querySelector('.katex-display');
      form = { html, font: null };
      if (!disp || firstRowFits(disp)) break;
      avail -= NARROW_STEP;
    }
    if (form.html == null) el.innerHTML = original;
    disp = el.querySelector('.katex-display');
    if (!disp) return;
  }
  // Whatever still overflows is scaled (a second round takes up what the
  // parts KaTeX sizes in pixels left over).
  for (let round = 0; round < 2; round++) {
    const font = fitOne(disp);
    if (font == null) break;
    form.font = font;
  }
  markFitted(el, form);
  if (tex) remember(key, form);
}

const formulasIn = (el) => (el.matches?.('.mdmath') ? [el] : [...el.querySelectorAll('.mdmath')]);

/** Fits every display formula inside `root` (an element or a list of them) to its width. */
export function wrapDisplayMath(root) {
  const katex = globalThis.katex;
  if (!katex || !root) return;
  const els = Array.isArray(root) ? root.flatMap(formulasIn) : root.querySelectorAll('.mdmath');
  if (!els.length) return;
  let span = null;
  const measureSpan = () => {
    if (!span) {
      span = root.ownerDocument.createElement('span');
      span.setAttribute('aria-hidden', 'true');
      span.style.cssText = 'position:absolute;left:-99999px;top:0;visibility:hidden;white-space:nowrap';
    }
    return span;
  };
  for (const el of els) {
    try {
      // The measuring span sits in the formula so that it takes its font size.
      fitFormula(katex, el, () => {
        const s = measureSpan();
        if (s.parentNode !== el) el.append(s);
        return s;
      });
    } catch { /* a formula that cannot be fitted stays as it is */ }
    if (span) span.remove();
  }
}

let wrapResizeObs = null;

/** Re-fits the preview's formulas 150 ms after its width last changed. */
export function watchWrapResize() {
  const pv = previewEl();
  if (!pv || wrapResizeObs || typeof ResizeObserver !== 'function') return;
  let timer = null;
  let lastW = -1;
  wrapResizeObs = new ResizeObserver(() => {
    const w = pv.clientWidth;
    if (w === lastW) return;
    lastW = w;
    clearTimeout(timer);
    timer = setTimeout(() => wrapDisplayMath(pv), RESIZE_DEBOUNCE_MS);
  });
  wrapResizeObs.observe(pv);
  // KaTeX's fonts arrive after the first formulas were measured with others.
  globalThis.document?.fonts?.addEventListener?.('loadingdone', () => {
    fitCache.clear();
    clearTimeout(timer);
    timer = setTimeout(() => wrapDisplayMath(pv), RESIZE_DEBOUNCE_MS);
  });
}
