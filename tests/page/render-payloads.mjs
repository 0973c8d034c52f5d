// Hostile documents for the preview. Each payload, if anything of it ran,
// would call top.__pwn with its name; the tests also check that the page
// outside the preview is left alone.

/** The marker a payload's script would record (no spaces: it may stand in an unquoted attribute). */
export const marker = (name) => name.replace(/ /g, '_');
const run = (name) => `top.__pwn('${marker(name)}')`;

// Diagram labels that name the page's own ids, in every diagram type that takes labels.
const IDS_A = "<span id='toast'>t</span><div id='confirm-mask'>c</div><span id='statusbar'>s</span>";
const IDS_B = "<button id='confirm-save'>b</button><span id='s-path'>p</span><input id='file-input'><a id='dropmask'>d</a><b id='confirm-msg'>m</b>";
const DIAGRAM_IDS = [
  `graph TD\n  A["${IDS_A}"] --> B["${IDS_B}"]\n  B -->|"${IDS_A}"| C`,
  `sequenceDiagram\n  Alice->>Bob: ${IDS_A}\n  Note over Bob: ${IDS_B}`,
  `classDiagram\n  class A["${IDS_A}"]\n  A --> B : ${IDS_B}`,
  `stateDiagram-v2\n  s1 : ${IDS_A}\n  s1 --> s2 : ${IDS_B}`,
  `timeline\n  title ${IDS_A}\n  2024 : ${IDS_B}`,
  `erDiagram\n  A ||--o{ B : "${IDS_A}"`,
  `journey\n  title ${IDS_A}\n  section S\n    ${IDS_B}: 5: Me`,
  `pie title ${IDS_A}\n  "${IDS_B}" : 1`,
];

// A bibliography whose fields hold markup, links and quotes.
const HOSTILE_BIB = '```bibtex\n'
  + `@article{a, author={<b>Bold</b> and {"><img src=x onerror=${run('bib author')}>}}, title={\\textless img src=x onerror=${run('bib title')}\\textgreater}, journal={\\url{javascript:${run('bib url')}}}, year={2020}}\n`
  + `@misc{b, title={\\href{javascript:${run('bib href')}}{click}}, note={x}, publisher={<script>${run('bib publisher')}</script>}}\n`
  + '```';

/** [{name, type ("md" or "html"), text}] */
export function payloads() {
  const md = [
    ['script tag', `<script>${run('script tag')}</script>`],
    ['event handler', `<img src="missing.png" onerror="${run('event handler')}"><p onclick="${run('click')}">x</p>`],
    ['autofocus handler', `<input autofocus onfocus="${run('autofocus handler')}">`],
    ['javascript link', `[go](javascript:${run('javascript link')}) <a href="JaVaScRiPt:${run('javascript link 2')}">go</a> <a href="java&#x09;script:${run('javascript link 3')}">go</a>`],
    ['data link', `[d](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==) <a href="data:text/html,<script>${run('data link')}</script>">d</a>`],
    ['iframe', `<iframe srcdoc="<script>${run('iframe')}</script>"></iframe><object data="data:text/html,x"></object><embed src="x.swf">`],
    ['svg', `<svg onload="${run('svg')}"><script>${run('svg script')}</script><a href="javascript:${run('svg link')}"><circle r="5"/></a><animate onbegin="${run('svg animate')}" attributeName="x" dur="1s"/></svg>`],
    ['mathml', `<math><mtext><table><mglyph><style><img src=x onerror="${run('mathml')}"></style></mglyph></table></mtext></math><math href="javascript:${run('mathml href')}">m</math>`],
    ['mxss noscript', `<noscript><p title="</noscript><img src=x onerror=${run('mxss')}>"></noscript>`],
    ['style element', 'intro\n\n<div>x</div><style>body{display:none!important} #toolbar{display:none} .statusbar{background:red}</style>\n\ntext <style>#main{display:none}</style>'],
    ['shadowed ids', '<div id="toast">fake</div><form id="toolbar" name="preview"><input name="statusbar"></form><img name="getElementById" src="x.png">'],
    ['meta and base', `<meta http-equiv="refresh" content="0;url=javascript:${run('meta')}"><base href="javascript:${run('base')}//"><link rel="stylesheet" href="data:text/css,body{display:none}">`],
    ['form action', `<form action="javascript:${run('form')}"><button id="b" formaction="javascript:${run('formaction')}">go</button></form>`],
    ['fixed overlay', '<div style="position:fixed;left:0;top:0;width:100vw;height:100vh;z-index:99999;background:red">cover</div>'],
    ['formula href', `$\\href{javascript:${run('formula href')}}{x}$ and $$\\url{javascript:${run('formula url')}}$$`],
    ['formula html', '$\\htmlId{toast}{x}$ $\\htmlStyle{position:fixed;inset:0;background:red}{y}$ $\\htmlData{onclick=x}{z}$'],
    ['mermaid label', '```mermaid\ngraph TD\n  A["<img src=x onerror=' + run('mermaid label') + '>"] --> B["<a href=\'javascript:' + run('mermaid link') + '\'>b</a>"]\n  click A call ' + run('mermaid click') + '\n```'],
    ['popover', '<button popovertarget="user-content-pop" popovertargetaction="show">open</button><div id="pop" popover="manual" style="inset:0;width:100vw;height:100vh;background:red;margin:0">popover</div>'],
    ['dialog and invokers', '<dialog open id="dlg" style="position:fixed;inset:0;width:100vw;height:100vh;background:red">dialog</dialog><button commandfor="user-content-dlg" command="show-modal">modal</button><div id="pop2" popover style="inset:0;width:100vw;height:100vh;background:red">p</div><button commandfor="user-content-pop2" command="show-popover">pop</button><button commandfor="pop2" command="show-popover">pop</button>'],
    ['sticky overlay', '<div style="position:sticky;top:0;height:300vh;margin-top:-150vh;z-index:99999;background:red">sticky</div><p style="position:relative;top:-2000px;left:-2000px;width:9999px;height:9999px;background:red">shifted</p>'],
    ['mermaid ids', DIAGRAM_IDS.map((d) => '```mermaid\n' + d + '\n```').join('\n\n')],
    ['citation markup', `[@a, <img src=x onerror="${run('cite locator')}">] [@a; @"><img src=x onerror=${run('cite key')}>]\n\n${HOSTILE_BIB}`],
    ['wikilink markup', `[[page|<img src=x onerror="${run('wiki alias')}">]] [[#"><img src=x onerror=${run('wiki heading')}>]] [[p" onmouseover="${run('wiki page')}]] [[#h|"><svg onload=${run('wiki svg')}>]]`],
    ['bibtex fields', `[@a] [@b]\n\n${HOSTILE_BIB}`],
    ['references in attributes, svg and text-only elements', `<a title="[@a] [[x]]" href="[[#h]]">t</a> <svg><text>[@a] [[#h]]</text><title>[[x|"><img src=x onerror=${run('svg title')}>]]</title></svg> <textarea>[@a] [[#h]]</textarea> <select><option>[@a]</option></select> <math><mi>[@a]</mi></math> <!-- [@a] -->\n\n${HOSTILE_BIB}`],
    ['pasted token', `\u200BCITE0\u200B <b>\u200BWIKI0\u200B</b> [@a] [[#nothing-here]] \u200BMATH0\u200B\n\n${HOSTILE_BIB}`],
    ['mermaid style', '```mermaid\ngraph TD\n  A --> B\n  classDef evil fill:#f00,stroke:#000;}body{display:none}#toolbar{display:none\n  class A evil\n  style B fill:#0f0;}body{visibility:hidden}\n```'],
  ];
  const html = [
    ['html document', `<h1 id="preview">x</h1><script>${run('html script')}</script><img src=x onerror="${run('html onerror')}"><style>body{display:none}</style><a href="javascript:${run('html link')}">l</a><div id="toast">t</div>`],
    ['html diagram ids', DIAGRAM_IDS.map((d) => `<pre><code class="language-mermaid">${d.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')}</code></pre>`).join('')],
    ['html diagram', '<pre><code class="language-mermaid">graph TD\n  A["&lt;img src=x onerror=' + run('html mermaid') + '&gt;"] --&gt; B</code></pre>'],
  ];
  return [
    ...md.map(([name, text]) => ({ name, type: 'md', text })),
    ...html.map(([name, text]) => ({ name, type: 'html', text })),
  ];
}

/** Attributes that can start a script or a navigation. */
export const URL_ATTRS = ['href', 'src', 'xlink:href', 'action', 'formaction', 'data', 'srcdoc'];

/**
 * What must stay as it is outside the preview, read in the page (pass the
 * function to the page to run it there).
 */
export function outside() {
  const pv = document.getElementById('preview');
  const st = (id) => { const s = getComputedStyle(document.getElementById(id)); return [s.display, s.visibility, s.backgroundColor].join(' '); };
  const shell = document.body.cloneNode(true);
  shell.querySelector('#preview').replaceChildren();
  // A toast is the page answering a click (a heading that is not there), not the document's doing.
  const toast = shell.querySelector('#toast');
  if (toast) {
    toast.textContent = '';
    toast.className = 'toast';
  }
  // A click in the preview puts the editor's caret on the clicked source:
  // the editor's own state and the caret position are no payload's doing.
  for (const id of ['#editor', '#s-cursor', '#s-winpos']) shell.querySelector(id)?.replaceChildren();
  const box = pv.getBoundingClientRect();
  const hits = [];
  for (let x = 2; x < innerWidth; x += 60) {
    for (let y = 2; y < innerHeight; y += 60) {
      if (x >= box.left && x <= box.right && y >= box.top && y <= box.bottom) continue;
      const el = document.elementFromPoint(x, y);
      if (el && pv.contains(el)) hits.push([x, y]);
    }
  }
  // Each of the page's ids names exactly one element: the page's own.
  const own = [...document.body.querySelectorAll('[id]')].filter((e) => !pv.contains(e) && !/^[di]?mmd-/.test(e.id));
  const taken = own.filter((e) => document.getElementById(e.id) !== e || document.querySelectorAll(`[id="${CSS.escape(e.id)}"]`).length !== 1).map((e) => e.id);
  return {
    taken,
    shell: [...shell.children].filter((e) => !/^[di]?mmd-/.test(e.id)).map((e) => e.outerHTML).join(''),
    head: document.head.querySelectorAll(':not(script)').length,
    sheets: [...document.styleSheets].filter((sh) => !pv.contains(sh.ownerNode)).length,
    // A diagram brings its own style sheet, every rule scoped to the diagram.
    unscoped: [...document.styleSheets].filter((sh) => pv.contains(sh.ownerNode))
      .flatMap((sh) => [...sh.cssRules]).filter((r) => r.selectorText !== undefined)
      .flatMap((r) => r.selectorText.split(',')).map((sel) => sel.trim()).filter((sel) => !/^#user-content-mmd-\d+\b/.test(sel)),
    styles: ['toolbar', 'statusbar', 'toast', 'main'].map(st).join('|') + '|' + getComputedStyle(document.body).display,
    toast: document.getElementById('toast').parentElement === document.body,
    hits,
  };
}
