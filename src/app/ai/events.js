// The four job events of this window: "ai-token", "ai-done", "ai-cancelled"
// and "ai-error". Only the current job's events count; during a connection
// test they only collect its text, otherwise they go to the conversation.
import { ai } from './state.js';
import { toast } from '../shell/helpers.js';
import { t } from '../i18n/i18n.js';

const noop = () => {};
// The conversation's handlers, set by the conversation module.
const turn = { token: noop, done: noop, cancelled: noop, error: noop };
// Waiters for the end of the current connection test.
let testEnd = null;

/** Sets the conversation's handlers for the current job's events. */
export function setTurnHandlers(handlers) {
  Object.assign(turn, handlers);
}

/** A promise for the end event of the test job now starting. */
export function nextTestEnd() {
  return new Promise((resolve) => {
    testEnd = resolve;
  });
}

function current(payload) {
  return payload && typeof payload === 'object' && typeof payload.job_id === 'string'
    && ai.job !== null && payload.job_id === ai.job;
}

function endTest(event) {
  ai.testing = false;
  const done = testEnd;
  testEnd = null;
  done?.(event);
}

/** "ai-token": a piece of the current reply. */
export function onToken(payload) {
  if (!current(payload) || typeof payload.delta !== 'string') return;
  ai.acc += payload.delta;
  if (ai.testing) return;
  turn.token(payload.delta);
}

/** "ai-done": the reply ended; a message says it is incomplete. */
export function onDone(payload) {
  if (!current(payload)) return;
  if (ai.testing) {
    endTest('ai-done');
    return;
  }
  turn.done(typeof payload.message === 'string' ? payload.message : null);
}

/** "ai-cancelled". */
export function onCancelled(payload) {
  if (!current(payload)) return;
  if (ai.testing) {
    endTest('ai-cancelled');
    return;
  }
  turn.cancelled();
}

/** "ai-error", with the message. */
export function onError(payload) {
  if (!current(payload)) return;
  const message = typeof payload.message === 'string' ? payload.message : '';
  if (ai.testing) {
    ai.testFailed = true;
    toast(t('aiTestFail') + message);
    endTest('ai-error');
    return;
  }
  turn.error(message);
}

/** Listens for the job events on this window's bridge. */
export function listenJobEvents(bridge) {
  if (!bridge || typeof bridge.listen !== 'function') return;
  const wrap = (fn) => (ev) => {
    try {
      fn(ev?.payload);
    } catch (err) {
      console.error('AI event handler failed:', err);
    }
  };
  bridge.listen('ai-token', wrap(onToken));
  bridge.listen('ai-done', wrap(onDone));
  bridge.listen('ai-cancelled', wrap(onCancelled));
  bridge.listen('ai-error', wrap(onError));
}
