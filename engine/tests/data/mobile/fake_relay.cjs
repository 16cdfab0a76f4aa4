// A stand-in for the maker's relay, on the `ws` package: it accepts the host's
// WebSocket and is driven by the test over standard input and output, one
// JSON object per line.
//
//   node fake_relay.cjs <node_modules> [<cert.pem> <key.pem>]
//
// Out: {"ev":"listening","port":N}; {"ev":"host","url":..,"protocol":..} for
// each host connection; {"ev":"frame","hex":..} for each binary message;
// {"ev":"text"} for a text message; {"ev":"closed","code":N} when the host's
// socket is gone.
// In: {"do":"send","hex":..} a binary message; {"do":"text"}; {"do":"ping"};
// {"do":"close","code":N} (no code: a close without one); {"do":"stall","hex":..}
// the first half of a binary frame, then {"do":"resume"} the rest.
'use strict';
const fs = require('fs');
const path = require('path');
const readline = require('readline');
const { WebSocketServer } = require(path.join(process.argv[2], 'ws'));

const out = (o) => process.stdout.write(JSON.stringify(o) + '\n');
let server;
if (process.argv[3]) {
  server = require('https').createServer({ cert: fs.readFileSync(process.argv[3]), key: fs.readFileSync(process.argv[4]) });
} else {
  server = require('http').createServer();
}
const wss = new WebSocketServer({ server, handleProtocols: (protocols) => protocols.values().next().value || false });
let host = null;
let rest = null;
wss.on('connection', (ws, req) => {
  host = ws;
  out({ ev: 'host', url: req.url, protocol: req.headers['sec-websocket-protocol'] || '' });
  ws.on('message', (data, isBinary) => {
    if (isBinary) out({ ev: 'frame', hex: Buffer.from(data).toString('hex') });
    else out({ ev: 'text' });
  });
  ws.on('close', (code) => {
    out({ ev: 'closed', code });
    if (host === ws) host = null;
  });
});
server.listen(0, '127.0.0.1', () => out({ ev: 'listening', port: server.address().port }));

function rawFrame(payload) {
  let head;
  if (payload.length < 126) head = Buffer.from([0x82, payload.length]);
  else if (payload.length < 65536) head = Buffer.from([0x82, 126, payload.length >> 8, payload.length & 255]);
  else throw new Error('too long');
  return Buffer.concat([head, payload]);
}

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  if (!line.trim()) return;
  const c = JSON.parse(line);
  if (!host) return out({ ev: 'nohost' });
  if (c.do === 'send') host.send(Buffer.from(c.hex, 'hex'), { binary: true });
  else if (c.do === 'text') host.send('hello', { binary: false });
  else if (c.do === 'ping') host.ping();
  else if (c.do === 'close') c.code ? host.close(c.code) : host.close();
  else if (c.do === 'stall') {
    const frame = rawFrame(Buffer.from(c.hex, 'hex'));
    const half = Math.floor(frame.length / 2);
    host._socket.write(frame.subarray(0, half));
    rest = frame.subarray(half);
  } else if (c.do === 'resume') {
    host._socket.write(rest);
  }
  out({ ev: 'done', do: c.do });
});
process.stdin.on('end', () => process.exit(0));
