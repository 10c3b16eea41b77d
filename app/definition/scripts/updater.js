// The update facility's page operations, added to the bridge's global. Injected right after
// the bridge. The page grants refuse every one of them: updates run in the shell's own code.
(() => {
    'use strict';
    const base = window.__PILLOSCOPE__;
    if (!base || base.updater) {
        return;
    }
    const call = (command) => (args = {}) => base.invoke(`plugin:updater|${command}`, args);
    const api = Object.freeze({
        ...base,
        updater: Object.freeze({
            check: call('check'),
            download: call('download'),
            install: call('install'),
            downloadAndInstall: call('download_and_install'),
        }),
    });
    Object.defineProperty(window, '__PILLOSCOPE__', {
        value: api,
        writable: false,
        enumerable: false,
        configurable: false,
    });
})();
