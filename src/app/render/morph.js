// Changing a mounted block in place. Taking a block out of the preview
// costs the engine most of the next frame, even off screen; a block that
// takes its successor's attributes and children costs only its own layout.

// Blocks that hold no state of their own beyond attributes and children.
const MORPHABLE = new Set(['P', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'UL', 'OL', 'DL', 'BLOCKQUOTE', 'PRE', 'TABLE', 'DIV', 'HR']);

/** Whether the mounted node `was` can be made to show what the parsed node `now` does. */
export function canMorph(was, now) {
  if (was.nodeType !== now.nodeType) return false;
  if (now.nodeType === 3 || now.nodeType === 8) return true;
  return now.nodeType === 1 && was.tagName === now.tagName && MORPHABLE.has(now.tagName)
    && was.namespaceURI === now.namespaceURI;
}

/** Makes `was` show what `now` does: its text, or its attributes and children (moved from `now`). */
export function morphInto(was, now) {
  if (now.nodeType !== 1) {
    if (was.nodeValue !== now.nodeValue) was.nodeValue = now.nodeValue;
    return;
  }
  for (const a of [...was.attributes]) if (!now.hasAttribute(a.name)) was.removeAttribute(a.name);
  for (const a of now.attributes) if (was.getAttribute(a.name) !== a.value) was.setAttribute(a.name, a.value);
  // Children equal at the start and the end stay (a formula next to the
  // typing is not laid out again); a child changed after mounting
  // (highlighted, fitted, its image resolved) no longer equals its parse.
  const old = [...was.childNodes];
  const next = [...now.childNodes];
  const [h, t] = commonEnds(old, next, sameChild);
  for (let i = h; i < old.length - t; i++) old[i].remove();
  const frag = was.ownerDocument.createDocumentFragment();
  frag.append(...next.slice(h, next.length - t));
  was.insertBefore(frag, t ? old[old.length - t] : null);
}

function sameChild(was, now) {
  if (was.nodeType !== now.nodeType) return false;
  return now.nodeType === 1 ? was.outerHTML === now.outerHTML : was.nodeValue === now.nodeValue;
}

/**
 * How many items `was` and `now` share at their start and, after those, at
 * their end, as `same(wasItem, nowItem)` judges: [head, tail].
 */
export function commonEnds(was, now, same = (x, y) => x === y) {
  const n = Math.min(was.length, now.length);
  let head = 0;
  while (head < n && same(was[head], now[head])) head++;
  let tail = 0;
  while (tail < n - head && same(was[was.length - 1 - tail], now[now.length - 1 - tail])) tail++;
  return [head, tail];
}

/**
 * Pairs the nodes an edit takes out (`gone`, in order) with those it puts
 * in their place (`added`), from the first, while they can be morphed; each
 * pair's mounted node takes the new one's content. Returns the map from
 * each new node to the mounted one that now shows it.
 */
export function morphPairs(gone, added) {
  const swap = new Map();
  const n = Math.min(gone.length, added.length);
  for (let i = 0; i < n && canMorph(gone[i], added[i]); i++) {
    morphInto(gone[i], added[i]);
    swap.set(added[i], gone[i]);
  }
  return swap;
}
