// The editor text as one string, built once per document state. Joining the
// component's line tree costs tens of milliseconds on a long text; patching
// the last string built with the edits since costs a few. The edits are also
// kept as changed ranges, so that readers holding an earlier string learn
// what changed without comparing two long strings.

// Edits remembered for changeBetween; a reader further behind compares.
const LOG_MAX = 256;
// Strings handed out and still recognised by changeBetween.
const KEEP_STRINGS = 3;
// A change of more characters than this (a text replaced whole) clears the
// log, so that it does not keep the replaced document alive; readers compare.
const LOG_BIG_CHANGE = 1 << 20;

/** The changed range {start, endA, endB} of a change set, or null when it changes nothing. */
export function rangeOfChanges(changes) {
  let start = Infinity;
  let endA = -1;
  let endB = -1;
  // Sorted and apart: the last range has the largest ends.
  changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    if (fromA < start) start = fromA;
    endA = toA;
    endB = toB;
  });
  return endA < 0 ? null : { start, endA, endB };
}

/** Two successive changed ranges (A to B, then B to C) as one, from A to C. */
export function composeRanges(r1, r2) {
  if (!r1) return r2;
  if (!r2) return r1;
  const e = Math.max(r1.endB, r2.endA);
  return { start: Math.min(r1.start, r2.start), endA: e - (r1.endB - r1.endA), endB: e + (r2.endB - r2.endA) };
}

/**
 * Patches `str`, the text before `changes`, into the text after them. The
 * result equals the new document's string.
 */
export function applyChanges(str, changes) {
  const parts = [];
  let pos = 0;
  changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    parts.push(str.slice(pos, fromA), inserted.toString());
    pos = toA;
  });
  parts.push(str.slice(pos));
  return parts.join('');
}

/** A tracker of one view's text: feed it every update, read `text()`. */
export function textTracker(view) {
  // The last string built and the document it is the string of.
  let str = null;
  let strDoc = null;
  // The edits from strDoc to the view's document, composed, or null.
  let pending = null;
  let pendingTo = null;
  // Changed ranges of recent updates: {before, after, range}, oldest first.
  const log = [];
  // Recent strings handed out, with their documents.
  const given = [];

  const remember = (doc, s) => {
    if (given.length && given[given.length - 1].doc === doc) return;
    given.push({ doc, str: s });
    if (given.length > KEEP_STRINGS) given.shift();
  };

  return {
    /** Notes a view update (call it before anything reads the new text). */
    update(u) {
      if (!u.docChanged) return;
      const range = rangeOfChanges(u.changes);
      if (range && range.endA - range.start + range.endB - range.start > LOG_BIG_CHANGE) log.length = 0;
      else log.push({ before: u.startState.doc, after: u.state.doc, range });
      if (log.length > LOG_MAX) log.shift();
      if (str === null) return;
      if (!pending && strDoc === u.startState.doc) pending = u.changes;
      else if (pending && pendingTo === u.startState.doc) pending = pending.compose(u.changes);
      else {
        str = null;
        strDoc = null;
        pending = null;
      }
      pendingTo = u.state.doc;
    },

    /** The view's text as a string. */
    text() {
      const doc = view.state.doc;
      if (str !== null && strDoc === doc) return str;
      if (str !== null && pending && pendingTo === doc) str = applyChanges(str, pending);
      else str = doc.toString();
      strDoc = doc;
      pending = null;
      pendingTo = null;
      remember(doc, str);
      return str;
    },

    /**
     * The changed range from text `a` to text `b`, both strings this
     * tracker handed out (`a` the earlier): {start, endA, endB}, or null
     * when either is unknown or the edits between them are no longer kept.
     */
    changeBetween(a, b) {
      const same = { start: a.length, endA: a.length, endB: a.length };
      if (a === b) return same;
      // Equal texts may stand for several states (an edit undone): the
      // latest state of `b`, and the latest state of `a` before it.
      let kb = given.length - 1;
      while (kb >= 0 && given[kb].str !== b) kb--;
      let ka = kb - 1;
      while (ka >= 0 && given[ka].str !== a) ka--;
      if (ka < 0) return null;
      const ga = given[ka];
      const gb = given[kb];
      let i = log.findIndex((e) => e.before === ga.doc);
      if (i < 0) return null;
      let range = null;
      for (let at = ga.doc; i < log.length && log[i].before === at; at = log[i++].after) {
        range = composeRanges(range, log[i].range);
        if (log[i].after === gb.doc) return range || same;
      }
      return null;
    },
  };
}

const trackers = new WeakMap();

/** The tracker of `view`, made on first use. */
export function trackerOf(view) {
  let t = trackers.get(view);
  if (!t) {
    t = textTracker(view);
    trackers.set(view, t);
  }
  return t;
}
