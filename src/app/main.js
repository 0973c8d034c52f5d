// Wires the page together. Modules have no side effects on import; this is
// the one place that starts them, in order.
import { bridgeObject, makeInvoke } from './shell/bridge.js';

const T = bridgeObject();
const invoke = makeInvoke(T);

invoke('app_version').then((v) => {
  document.documentElement.dataset.version = v ?? '';
});
