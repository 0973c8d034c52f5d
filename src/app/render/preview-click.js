// The preview's one click dispatcher: ordered steps, the first that takes a
// click ends it. Each subsystem adds its steps by order number; viewers,
// click-to-locate and others slot in around the reference steps.
import { hooks } from '../shell/state.js';

/** Order numbers of the steps: a step runs before every higher one. */
export const CLICK_ORDER = Object.freeze({ viewer: 10, backLink: 20, citation: 30, wikilink: 40, link: 50, locate: 60 });

const steps = [];

/**
 * Adds a step: `run(event, target)` returns true when it took the click.
 * A step of the same name replaces the earlier one.
 */
export function addPreviewClickStep(name, order, run) {
  const at = steps.findIndex((s) => s.name === name);
  if (at >= 0) steps.splice(at, 1);
  steps.push({ name, order, run });
  steps.sort((a, b) => a.order - b.order);
}

/** The click handler of the preview. */
export function onPreviewClick(ev) {
  const target = ev.target && ev.target.nodeType === 1 ? ev.target : ev.target?.parentElement;
  if (!target) return;
  for (const step of steps) {
    let taken = false;
    try {
      taken = step.run(ev, target) === true;
    } catch (e) {
      console.error(step.name, e);
    }
    if (taken) return;
  }
}

/** Binds the dispatcher to the preview and publishes addPreviewClickStep. */
export function initPreviewClicks(preview = document.getElementById('preview')) {
  hooks.addPreviewClickStep = addPreviewClickStep;
  preview?.addEventListener('click', onPreviewClick);
}
