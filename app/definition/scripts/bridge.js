// The shell's page-side interface. Injected at document start into our own pages only; it
// defines window.__PILLOSCOPE__, which an ordinary browser lacks (the pages' preview mode).
(() => {
    'use strict';
    const handlers = window.webkit && window.webkit.messageHandlers;
    const native = handlers && handlers.bridge;
    if (!native || window.__PILLOSCOPE__) {
        return;
    }

    // The shell rejects with its error text; pages always get an Error carrying that text.
    const asError = (reason) =>
        new Error(reason && typeof reason.message === 'string' ? reason.message : String(reason));

    function invoke(cmd, args = {}) {
        try {
            return Promise.resolve(native.postMessage({ cmd: String(cmd), args })).catch(
                (reason) => {
                    throw asError(reason);
                },
            );
        } catch (reason) {
            // postMessage throws at once for arguments it cannot copy.
            return Promise.reject(asError(reason));
        }
    }

    // Event name to the handlers listening to it, by listener id.
    const listeners = new Map();
    let nextListener = 1;

    // The shell checks the grant of "plugin:event|listen" first; a refused listen never
    // receives an event.
    function listen(event, handler) {
        if (typeof handler !== 'function') {
            return Promise.reject(new Error('listen needs a handler function'));
        }
        const name = String(event);
        const id = nextListener++;
        return invoke('plugin:event|listen', { event: name, handler: id }).then(() => {
            if (!listeners.has(name)) {
                listeners.set(name, new Map());
            }
            listeners.get(name).set(id, handler);
            let active = true;
            return () => {
                if (!active) {
                    return Promise.resolve();
                }
                active = false;
                const forEvent = listeners.get(name);
                forEvent.delete(id);
                if (forEvent.size === 0) {
                    listeners.delete(name);
                }
                return invoke('plugin:event|unlisten', { event: name, eventId: id }).catch(
                    () => {},
                );
            };
        });
    }

    // Called by the shell only. A handler that throws does not keep the others from running.
    function emit(event, payload) {
        const forEvent = listeners.get(String(event));
        if (!forEvent) {
            return;
        }
        for (const handler of [...forEvent.values()]) {
            try {
                handler(payload);
            } catch (error) {
                setTimeout(() => {
                    throw error;
                });
            }
        }
    }

    const api = Object.freeze({
        invoke,
        listen,
        app: Object.freeze({
            getName: () => invoke('plugin:app|name'),
            getVersion: () => invoke('plugin:app|version'),
        }),
        window: Object.freeze({
            close: () => invoke('plugin:window|close'),
            startDragging: () => invoke('plugin:window|start_dragging'),
        }),
        __emit: emit,
    });
    // Configurable until the updater script has added its part and fixed the global for good.
    Object.defineProperty(window, '__PILLOSCOPE__', {
        value: api,
        writable: false,
        enumerable: false,
        configurable: true,
    });
})();
