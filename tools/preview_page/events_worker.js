// One event stream per browser, shared by all its tabs of the preview: a
// browser opens at most six connections to a host, and a stream per tab
// would hold one each, so that a seventh tab could fetch nothing.
'use strict';

const ports = new Set();
let source = null;

function send(message) {
  for (const port of ports) port.postMessage(message);
}

function open() {
  source = new EventSource('/api/events');
  for (const type of ['frame', 'state', 'problem'])
    source.addEventListener(type, (e) => send({ type, data: e.data }));
  source.addEventListener('open', () => send({ type: 'open' }));
  source.addEventListener('error', () => send({ type: 'error' }));
}

self.onconnect = (e) => {
  const port = e.ports[0];
  ports.add(port);
  port.onmessage = (m) => { if (m.data === 'close') ports.delete(port); };
  port.start();
  if (!source) open();
  else if (source.readyState === EventSource.OPEN) port.postMessage({ type: 'open' });
};
