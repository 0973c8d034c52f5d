// Markdown to a stand-alone LaTeX source: line-based block rules, inline
// rules by regular expressions, formulas kept as written (they are TeX
// already), everything else escaped.
import { ZWSP, tokenMaker, restoreTokens } from '../render/placeholders.js';
import { scanCitations, scanWikilinks } from '../render/refs.js';

export const TEX_ESC_MAP = Object.freeze({
  '\\': '\\textbackslash{}',
  '%': '\\%',
  '&': '\\&',
  $: '\\$',
  '#': '\\#',
  _: '\\_',
  '{': '\\{',
  '}': '\\}',
  '~': '\\textasciitilde{}',
  '^': '\\textasciicircum{}',
});
const TEX_ESC_RE = /[\\%&$#_{}~^]/g;

/** The text with every character special to LaTeX escaped. */
export function texEsc(s) {
  return String(s ?? '').replace(TEX_ESC_RE, (c) => TEX_ESC_MAP[c]);
}

// $$…$$, \[…\], $…$ (one line) and \(…\), tried in this order at each position.
const FORMULA_RE = /\$\$[\s\S]+?\$\$|\\\[[\s\S]+?\\\]|\$[^$\n]+\$|\\\([\s\S]+?\\\)/g;

/** The text escaped by texEsc, its formulas copied as written. */
export function texEscText(s) {
  const str = String(s ?? '');
  let out = '';
  let last = 0;
  for (const m of str.matchAll(FORMULA_RE)) {
    out += texEsc(str.slice(last, m.index)) + m[0];
    last = m.index + m[0].length;
  }
  return out + texEsc(str.slice(last));
}

const round = (n) => String(Math.round(Number(n)));

/**
 * The colour argument(s) of \textcolor for a CSS colour: "[HTML]{RRGGBB}",
 * "[RGB]{r,g,b}" or "{name}"; null when the value is none of these, so that
 * no outside text lands in the argument.
 */
export function texColor(c) {
  const v = String(c ?? '').trim().replace(/;+$/, '').trim();
  let m = /^#([0-9a-f]{6})(?:[0-9a-f]{2})?$/i.exec(v);
  if (m) return `[HTML]{${m[1].toUpperCase()}}`;
  m = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/i.exec(v);
  if (m) return `[HTML]{${(m[1] + m[1] + m[2] + m[2] + m[3] + m[3]).toUpperCase()}}`;
  const num = '\\s*([+-]?(?:\\d+(?:\\.\\d*)?|\\.\\d+))\\s*';
  m = new RegExp(`^rgba?\\(${num},${num},${num}(?:,[^)]*)?\\)$`, 'i').exec(v);
  if (m) return `[RGB]{${[m[1], m[2], m[3]].map(round).join(',')}}`;
  const name = v.replace(/\s+/g, '');
  return /^[A-Za-z]+$/.test(name) ? `{${name}}` : null;
}

const SCRIPT_RANGES = {
  cjk: [[0x1100, 0x11ff], [0x2e80, 0x2eff], [0x3000, 0x303f], [0x3040, 0x30ff], [0x31f0, 0x31ff], [0x3400, 0x4dbf],
    [0x4e00, 0x9fff], [0xa960, 0xa97f], [0xac00, 0xd7af], [0xf900, 0xfaff], [0xff00, 0xffef]],
  arabic: [[0x0600, 0x06ff], [0x0750, 0x077f], [0xfb50, 0xfdff], [0xfe70, 0xfeff]],
  hebrew: [[0x0590, 0x05ff], [0xfb1d, 0xfb4f]],
  cyrillic: [[0x0400, 0x04ff]],
  greek: [[0x0370, 0x03ff], [0x1f00, 0x1fff]],
  devanagari: [[0x0900, 0x097f]],
  thai: [[0x0e00, 0x0e7f]],
};
const hex = (n) => '\\u' + n.toString(16).padStart(4, '0');
const SCRIPT_RES = Object.entries(SCRIPT_RANGES)
  .map(([name, ranges]) => [name, new RegExp('[' + ranges.map(([a, b]) => hex(a) + '-' + hex(b)).join('') + ']')]);

/** The set of script classes the text uses. */
export function detectTexLangs(src) {
  const s = String(src ?? '');
  return new Set(SCRIPT_RES.filter(([, re]) => re.test(s)).map(([name]) => name));
}

const COMPLEX = ['arabic', 'hebrew', 'devanagari', 'thai'];

/** The preamble lines for the script classes `langs` (a Set or array). */
export function texPreamble(langs, hasColor) {
  const has = (k) => (langs instanceof Set ? langs.has(k) : Array.from(langs || []).includes(k));
  const complex = COMPLEX.some(has);
  const xe = has('cjk') || complex;
  const lines = [xe ? '% !TEX program = xelatex' : '% !TEX program = pdflatex', '\\documentclass{article}'];
  if (xe) lines.push('\\usepackage{fontspec}');
  else lines.push('\\usepackage[utf8]{inputenc}', has('cyrillic') ? '\\usepackage[T2A]{fontenc}' : '\\usepackage[T1]{fontenc}');
  if (has('cjk')) lines.push('\\usepackage[UTF8]{ctex}');
  if (!xe && has('cyrillic')) lines.push('\\usepackage[russian,english]{babel}');
  else if (!xe && has('greek')) lines.push('\\usepackage[greek,english]{babel}');
  if (xe && complex) lines.push('% 注意：阿拉伯/希伯来/印地/泰等复杂脚本需 polyglossia 并设相应字体', '\\usepackage{polyglossia}');
  lines.push('\\usepackage{hyperref}', '\\usepackage{graphicx}', '\\usepackage[normalem]{ulem}', '\\usepackage{amsmath,amssymb}');
  if (hasColor) lines.push('\\usepackage[dvipsnames]{xcolor}');
  return lines.map((l) => l + '\n').join('');
}

// Characters that would end or change an argument of \cite, \bibitem or
// \includegraphics: such keys and paths are written as plain text instead.
const UNSAFE_ARG_RE = /[{}\\%#~^$&\s,]/;
const UNSAFE_PATH_RE = /[{}\\%#~^$&\s]/;
/** Whether a citation key can stand inside \cite{…} and \bibitem{…}. */
export const safeTexKey = (k) => typeof k === 'string' && k !== '' && !UNSAFE_ARG_RE.test(k) && !k.includes(ZWSP);

const CODE_RE = /`([^`\n]+)`/g;
const STRIKE_RE = /~~([\s\S]+?)~~/g;
const SPAN_RE = /<span\s[^>]*?\bstyle="([^"]*)"[^>]*>([\s\S]*?)<\/span>/gi;
const SPAN_COLOR_RE = /\bcolor:\s*([^;]*)/i;
const IMAGE_RE = /!\[([^\]]*)\]\(([^)\s]+)(?:\s+"[^"]*")?\)/g;
const LINK_RE = /\[([^\]]+)\]\(([^)\s]+)(?:\s+"[^"]*")?\)/g;
const BOLD_RE = /\*\*([\s\S]+?)\*\*/g;
const ITALIC_RE = /\*([^*\n]+)\*/g;
const MAX_COLOR_DEPTH = 32;

const UNESC_RE = /\\textbackslash\{\}|\\textasciitilde\{\}|\\textasciicircum\{\}|\\([%&$#_{}])/g;
const UNESC = { '\\textbackslash{}': '\\', '\\textasciitilde{}': '~', '\\textasciicircum{}': '^' };

/**
 * A link target for \href: only "%" and "#" escaped; a backslash and
 * unbalanced braces, which would end the argument, percent-encoded.
 */
export function texUrl(url) {
  const s = String(url ?? '');
  const open = [];
  const drop = new Set();
  for (let i = 0; i < s.length; i++) {
    if (s[i] === '{') open.push(i);
    else if (s[i] === '}') {
      if (open.length) open.pop();
      else drop.add(i);
    }
  }
  for (const i of open) drop.add(i);
  let out = '';
  for (let i = 0; i < s.length; i++) {
    const c = s[i];
    if (drop.has(i)) out += c === '{' ? '\\%7B' : '\\%7D';
    else if (c === '\\') out += '\\%5C';
    else if (c === '%' || c === '#') out += '\\' + c;
    else out += c;
  }
  return out;
}

function citePiece(entry) {
  if (entry.raw.startsWith('\\cite')) {
    const inner = entry.raw.slice(entry.raw.indexOf('{') + 1, -1);
    return inner.split(',').every((k) => safeTexKey(k.trim()) || k.trim() === '') ? entry.raw : texEsc(entry.raw);
  }
  return entry.keys.every(safeTexKey) ? '\\cite{' + entry.keys.join(',') + '}' : texEsc(entry.raw);
}

function wikiPiece(entry) {
  return texEscText(entry.alias || (entry.heading != null ? entry.heading : entry.page.trim()));
}

/** LaTeX for one line (or cell, or quote line) of inline Markdown. */
export function texInline(s, depth = 0) {
  if (s == null) return '';
  let text = String(s);
  const M = [];
  const C = [];
  const S = [];
  const K = [];
  const I = [];
  if (text.includes('$') || text.includes('\\')) text = text.replace(FORMULA_RE, tokenMaker('M', M));
  if (text.includes('`')) text = text.replace(CODE_RE, (_, code) => tokenMaker('C', C)('\\texttt{' + texEsc(code) + '}'));
  if (text.includes('~~')) text = text.replace(STRIKE_RE, (_, body) => tokenMaker('S', S)('\\sout{' + texEscText(body) + '}'));
  const cites = scanCitations(text);
  text = cites.src;
  const wikis = scanWikilinks(text);
  text = wikis.src;
  if (/<span/i.test(text)) {
    text = text.replace(SPAN_RE, (all, style, body) => {
      const m = SPAN_COLOR_RE.exec(style);
      if (!m) return all;
      const inner = depth < MAX_COLOR_DEPTH ? texInline(body, depth + 1) : texEscText(body);
      const color = texColor(m[1]);
      return tokenMaker('K', K)(color ? '\\textcolor' + color + '{' + inner + '}' : inner);
    });
  }
  if (text.includes('![')) {
    // A path that would leave the argument stays visible as text.
    text = text.replace(IMAGE_RE, (all, _alt, path) => tokenMaker('I', I)(UNSAFE_PATH_RE.test(path) || path.includes(ZWSP)
      ? texEsc(all)
      : '\n\\includegraphics[width=0.8\\linewidth]{' + path + '}\n'));
  }
  text = texEsc(text);
  if (text.includes('](')) {
    text = text.replace(LINK_RE, (all, label, target) => {
      const url = target.replace(UNESC_RE, (m, c) => UNESC[m] ?? c);
      if (url.includes(ZWSP)) return all;
      return '\\href{' + texUrl(url) + '}{' + label + '}';
    });
  }
  if (text.includes('*')) text = text.replace(BOLD_RE, '\\textbf{$1}').replace(ITALIC_RE, '\\textit{$1}');
  // Images first: an image left as text may hold pieces restored below.
  text = restoreTokens(text, 'I', I);
  text = restoreTokens(text, 'S', S);
  text = restoreTokens(text, 'C', C);
  text = restoreTokens(text, 'M', M);
  if (cites.citeList.length) text = restoreTokens(text, 'CITE', (i) => citePiece(cites.citeList[i]));
  if (wikis.wikiList.length) text = restoreTokens(text, 'WIKI', (i) => wikiPiece(wikis.wikiList[i]));
  return restoreTokens(text, 'K', K);
}

/** A Markdown table's rows (the alignment row second) as a tabular. */
export function mdTableToLatex(rows) {
  const cells = (row) => {
    let r = String(row).trim();
    if (r.startsWith('|')) r = r.slice(1);
    if (r.endsWith('|')) r = r.slice(0, -1);
    return r.split('|').map((c) => c.trim());
  };
  const aligns = cells(rows[1] ?? '').map((c) => (c.startsWith(':') && c.endsWith(':') && c.length > 1 ? 'c'
    : c.endsWith(':') ? 'r' : 'l'));
  const line = (row) => cells(row).map((c) => texInline(c)).join(' & ') + ' \\\\';
  let out = '\\begin{tabular}{|' + aligns.join('|') + '|}\n\\hline\n' + line(rows[0] ?? '') + '\n\\hline\n';
  for (const row of rows.slice(2)) {
    if (!String(row).trim()) continue;
    out += line(row) + '\n\\hline\n';
  }
  return out + '\\end{tabular}';
}

const FENCE_RE = /^```([A-Za-z0-9_]*)/;
const DISPLAY_OPEN = { '$$': '$$', '\\[': '\\]' };
const TABLE_ROW_RE = /^\s*\|.*\|\s*$/;
const TABLE_SEP_RE = /^\s*\|[|:\-\s]*\|\s*$/;
const TASK_RE = /^\s*[-*+]\s+\[([ xX])\]\s+(.*)$/;
const BULLET_RE = /^\s*[-*+]\s+(.*)$/;
const NUMBER_RE = /^\s*\d+\.\s+(.*)$/;
const HEADING_RE = /^(#{1,6})\s+(.*)$/;
const RULE_RE = /^(?:---|\*\*\*|___)\s*$/;
const HEADING_CMDS = ['section', 'subsection', 'subsubsection', 'paragraph', 'subparagraph', 'textbf'];

/**
 * The blocks of a Markdown text as the LaTeX conversion reads them, line by
 * line: {kind: "fence", lang, body} | {kind: "math", open, close, lines} |
 * {kind: "quote", lines} | {kind: "heading", level, text} | {kind: "rule"} |
 * {kind: "item", list: "itemize"|"enumerate", box: null|true|false, text} |
 * {kind: "table", rows} | {kind: "blank"} | {kind: "line", text}.
 * The diagram scanner and the converter both walk this one list, so they
 * agree on which fences are diagrams.
 */
export function latexBlocks(src) {
  const lines = String(src ?? '').split('\n');
  const blocks = [];
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const fence = line.startsWith('```') ? FENCE_RE.exec(line) : null;
    if (fence) {
      let j = i + 1;
      while (j < lines.length && !lines[j].startsWith('```')) j++;
      blocks.push({ kind: 'fence', lang: fence[1], body: lines.slice(i + 1, j) });
      i = j;
      continue;
    }
    const trimmed = line.trim();
    const close = DISPLAY_OPEN[trimmed];
    if (close) {
      let j = i + 1;
      while (j < lines.length && lines[j].trim() !== close) j++;
      blocks.push({ kind: 'math', open: trimmed, close, lines: lines.slice(i + 1, j) });
      i = j;
      continue;
    }
    if (line.startsWith('>')) {
      const quote = [];
      let j = i;
      for (; j < lines.length && lines[j].startsWith('>'); j++) quote.push(lines[j].replace(/^>\s?/, ''));
      blocks.push({ kind: 'quote', lines: quote });
      i = j - 1;
      continue;
    }
    let m = HEADING_RE.exec(line);
    if (m) { blocks.push({ kind: 'heading', level: m[1].length, text: m[2] }); continue; }
    if (RULE_RE.test(line)) { blocks.push({ kind: 'rule' }); continue; }
    if ((m = TASK_RE.exec(line))) { blocks.push({ kind: 'item', list: 'itemize', box: m[1] !== ' ', text: m[2] }); continue; }
    if ((m = BULLET_RE.exec(line))) { blocks.push({ kind: 'item', list: 'itemize', box: null, text: m[1] }); continue; }
    if ((m = NUMBER_RE.exec(line))) { blocks.push({ kind: 'item', list: 'enumerate', box: null, text: m[1] }); continue; }
    if (TABLE_ROW_RE.test(line) && i + 1 < lines.length && TABLE_SEP_RE.test(lines[i + 1])) {
      let j = i;
      while (j < lines.length && TABLE_ROW_RE.test(lines[j])) j++;
      blocks.push({ kind: 'table', rows: lines.slice(i, j) });
      i = j - 1;
      continue;
    }
    if (!trimmed) { blocks.push({ kind: 'blank' }); continue; }
    blocks.push({ kind: 'line', text: line });
  }
  return blocks;
}

/** The bodies of the diagram fences, in order, as the converter will meet them. */
export function mermaidSources(src) {
  return latexBlocks(src).filter((b) => b.kind === 'fence' && b.lang === 'mermaid')
    .map((b) => b.body.join('\n').replace(/\s+$/, ''));
}

// A verbatim block whose body holds "\end{verbatim}" would end there and run
// the rest as TeX: such lines go out as \verb with a delimiter they lack.
const VERB_DELIMS = '|!+=/@;:"\'-.,*?<>0123456789';
function verbatim(lines) {
  const out = [];
  let run = [];
  const flush = (always) => {
    if (run.length || always) out.push('\\begin{verbatim}\n' + run.join('\n') + '\n\\end{verbatim}');
    run = [];
  };
  for (const line of lines) {
    if (!line.includes('\\end{verbatim}')) { run.push(line); continue; }
    flush();
    const d = [...VERB_DELIMS].find((c) => !line.includes(c));
    out.push(d ? '\\noindent\\verb' + d + line + d : '\\noindent\\texttt{' + texEsc(line) + '}');
  }
  flush(!out.length);
  return out.join('\n');
}

const COLOR_SPAN_RE = /<span\s[^>]*?\bstyle="[^"]*\bcolor:/i;

/** The whole ".tex" text of a Markdown source. */
export function mdToLatex(src, mermaidImgs = [], bibSection = '') {
  const text = String(src ?? '');
  const out = [];
  let list = null;
  const closeList = () => {
    if (list) out.push('\\end{' + list + '}');
    list = null;
  };
  let figure = 0;
  for (const b of latexBlocks(text)) {
    if (b.kind !== 'item') closeList();
    switch (b.kind) {
      case 'fence':
        if (b.lang === 'mermaid') {
          const img = mermaidImgs ? mermaidImgs[figure] : null;
          figure++;
          if (img) {
            out.push('\\begin{figure}[h]\\centering\\includegraphics[width=0.8\\linewidth,height=\\textheight,keepaspectratio]{'
              + img + '}\\end{figure}');
            break;
          }
        } else if (b.lang === 'bibtex') break;
        out.push(verbatim(b.body));
        break;
      case 'math':
        out.push(b.open + (b.lines.length ? '\n' + b.lines.join('\n') : '') + '\n' + b.close);
        break;
      case 'quote':
        out.push('\\begin{quote}\n' + b.lines.map((l) => texInline(l)).join('\n') + '\n\\end{quote}');
        break;
      case 'heading':
        out.push('\\' + HEADING_CMDS[b.level - 1] + '{' + texInline(b.text) + '}');
        break;
      case 'rule':
        out.push('\\noindent\\rule{\\linewidth}{0.4pt}');
        break;
      case 'item':
        if (list !== b.list) {
          closeList();
          out.push('\\begin{' + b.list + '}');
          list = b.list;
        }
        out.push('\\item ' + (b.box === true ? '$\\boxtimes$ ' : b.box === false ? '$\\square$ ' : '') + texInline(b.text));
        break;
      case 'table':
        out.push(mdTableToLatex(b.rows));
        break;
      case 'line':
        out.push(texInline(b.text));
        break;
      default:
        break;
    }
  }
  closeList();
  let doc = texPreamble(detectTexLangs(text), COLOR_SPAN_RE.test(text)) + '\\begin{document}\n\n' + out.join('\n\n');
  if (bibSection) doc += '\n\n' + bibSection + '\n';
  return doc + '\n\n\\end{document}\n';
}

const IMAGE_REF_RE = /!\[[^\]]*\]\(([^)]+)\)/g;
const LINK_TARGET_RE = /\]\((<?)([^)\s]*)/g;

const writtenRef = (inner) => {
  let r = inner.trim().split(/\s/)[0];
  if (r.startsWith('<')) r = r.slice(1);
  if (r.endsWith('>')) r = r.slice(0, -1);
  return r;
};

/** The written references of the source's images, in order (titles left out). */
export function imageRefsOf(src) {
  return Array.from(src.matchAll(IMAGE_REF_RE), (m) => writtenRef(m[1]));
}

/**
 * Every "](" target that is a key of `rewrite` replaced by its value, in one
 * pass: a reference that begins like a longer one is not touched by it.
 */
export function rewriteRefs(src, rewrite) {
  if (!rewrite.size) return src;
  return src.replace(LINK_TARGET_RE, (all, lt, ref) => {
    const bare = lt && ref.endsWith('>') ? ref.slice(0, -1) : ref;
    const to = rewrite.get(bare);
    return to == null ? all : '](' + lt + to + (bare !== ref ? '>' : '');
  });
}
