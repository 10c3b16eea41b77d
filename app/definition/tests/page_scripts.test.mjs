// The page scripts against a stand-in for WebKit's message handler.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import vm from 'node:vm';

const scripts = new URL('../scripts/', import.meta.url);
const bridgeJs = readFileSync(new URL('bridge.js', scripts), 'utf8');
const updaterJs = readFileSync(new URL('updater.js', scripts), 'utf8');

// A page with the shell's handler: `reply(message)` answers each post, as a value or by
// throwing (a rejection carrying the shell's error text).
function page({ reply = () => null, withHandler = true, withUpdater = true } = {}) {
    const posts = [];
    const uncaught = [];
    const window = {};
    if (withHandler) {
        window.webkit = {
            messageHandlers: {
                bridge: {
                    postMessage(message) {
                        posts.push(structuredClone(message));
                        return new Promise((resolve) => resolve(reply(message)));
                    },
                },
            },
        };
    }
    const context = vm.createContext({
        window,
        setTimeout: (fn) => {
            try {
                fn();
            } catch (error) {
                uncaught.push(error);
            }
        },
    });
    vm.runInContext(bridgeJs, context);
    if (withUpdater) {
        vm.runInContext(updaterJs, context);
    }
    return { api: window.__PILLOSCOPE__, window, posts, uncaught };
}

test('an ordinary browser gets no global', () => {
    assert.equal(page({ withHandler: false }).api, undefined);
});

test('the global is frozen and fixed once both scripts ran', () => {
    const { api, window } = page();
    for (const part of [api, api.app, api.window, api.updater]) {
        assert.ok(Object.isFrozen(part));
    }
    const property = Object.getOwnPropertyDescriptor(window, '__PILLOSCOPE__');
    assert.equal(property.writable, false);
    assert.equal(property.configurable, false);
    assert.deepEqual(Object.keys(api).sort(), ['__emit', 'app', 'invoke', 'listen', 'updater', 'window']);
});

test('the bridge alone has no updater part', () => {
    const { api } = page({ withUpdater: false });
    assert.equal(typeof api.invoke, 'function');
    assert.equal(api.updater, undefined);
});

test('invoke posts the command and resolves with the reply', async () => {
    const { api, posts } = page({ reply: (m) => ({ echo: structuredClone(m.args) }) });
    assert.deepEqual(await api.invoke('get_status'), { echo: {} });
    assert.deepEqual(await api.invoke('set_hits', { hits: [[1, 2, 3, 4]] }), {
        echo: { hits: [[1, 2, 3, 4]] },
    });
    assert.deepEqual(posts[0], { cmd: 'get_status', args: {} });
});

test('a refusal rejects with an Error carrying the shell text', async () => {
    for (const refusal of ['not a watched loop or session', new Error('not allowed')]) {
        const { api } = page({
            reply: () => {
                throw refusal;
            },
        });
        await assert.rejects(api.invoke('dismiss_loop', { id: 'x' }), (error) => {
            assert.equal(Object.prototype.toString.call(error), '[object Error]');
            assert.equal(error.message, String(refusal.message ?? refusal));
            return true;
        });
    }
});

test('arguments the handler cannot take reject instead of throwing', async () => {
    const { api } = page();
    // The stand-in copies messages as WebKit does, so a function cannot be sent.
    await assert.rejects(api.invoke('save_layout', { f() {} }));
});

test('the named operations use their built-in command keys', async () => {
    const { api, posts } = page();
    await api.app.getName();
    await api.app.getVersion();
    await api.window.close();
    await api.window.startDragging();
    await api.updater.check();
    await api.updater.download();
    await api.updater.install();
    await api.updater.downloadAndInstall();
    assert.deepEqual(
        posts.map((p) => p.cmd),
        [
            'plugin:app|name',
            'plugin:app|version',
            'plugin:window|close',
            'plugin:window|start_dragging',
            'plugin:updater|check',
            'plugin:updater|download',
            'plugin:updater|install',
            'plugin:updater|download_and_install',
        ],
    );
});

test('listen delivers its event until unlistened', async () => {
    const { api, posts, uncaught } = page();
    const loops = [];
    const layouts = [];
    const unlisten = await api.listen('loops', (payload) => loops.push(payload));
    await api.listen('layout', (payload) => layouts.push(payload));
    await api.listen('layout', () => {
        throw new Error('broken handler');
    });
    api.__emit('loops', [{ id: 'a' }]);
    api.__emit('layout', { arrange: 'right' });
    api.__emit('other', 1);
    await unlisten();
    await unlisten();
    api.__emit('loops', [{ id: 'b' }]);
    assert.deepEqual(loops, [[{ id: 'a' }]]);
    assert.deepEqual(layouts, [{ arrange: 'right' }]);
    assert.equal(uncaught.length, 1);
    assert.deepEqual(
        posts.map((p) => p.cmd),
        ['plugin:event|listen', 'plugin:event|listen', 'plugin:event|listen', 'plugin:event|unlisten'],
    );
    assert.equal(posts[0].args.event, 'loops');
});

test('a refused listen never receives events', async () => {
    const got = [];
    const { api } = page({
        reply: (m) => {
            if (m.cmd === 'plugin:event|listen') {
                throw 'not allowed';
            }
            return null;
        },
    });
    await assert.rejects(api.listen('loops', (p) => got.push(p)), /not allowed/);
    api.__emit('loops', []);
    assert.deepEqual(got, []);
    await assert.rejects(api.listen('loops', 'not a function'));
});
