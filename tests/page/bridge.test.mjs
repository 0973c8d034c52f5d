import { test } from 'node:test';
import assert from 'node:assert/strict';
import { bridgeObject, detectBridge, makeInvoke } from '../../src/app/shell/bridge.js';

test('without the bridge invoke resolves null for every name and never rejects', async () => {
  const win = {};
  assert.equal(detectBridge(win), false);
  const invoke = makeInvoke(bridgeObject(win));
  for (const name of ['app_version', 'read_file_at', 'no_such']) {
    assert.equal(await invoke(name, { path: '/x' }), null);
  }
});

test('with the bridge invoke passes name and arguments through and keeps rejections', async () => {
  const calls = [];
  const win = {
    __NUBO__: {
      invoke(cmd, args) {
        calls.push([cmd, args]);
        return cmd === 'app_version' ? Promise.resolve('2.4.0') : Promise.reject('读取失败: x');
      },
    },
  };
  assert.equal(detectBridge(win), true);
  const invoke = makeInvoke(bridgeObject(win));
  assert.equal(await invoke('app_version'), '2.4.0');
  await assert.rejects(invoke('read_file_at', { path: '/a' }), (e) => e === '读取失败: x');
  assert.deepEqual(calls, [['app_version', {}], ['read_file_at', { path: '/a' }]]);
});

test('an object without a command call is not a bridge', () => {
  assert.equal(detectBridge({ __NUBO__: { label: 'main' } }), false);
});
