// Shared set-up of the debug adapter tests: where the adapter and the
// fixtures are, a client speaking to a fresh adapter over stdio, and a raw
// connection for messages no well-behaved client would send.
'use strict';
const path = require('node:path');
const fs = require('node:fs');
const cp = require('node:child_process');
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const adapter = process.env.TEVDEBUGGER
  || path.resolve(__dirname, '..', '..', 'build', 'tevdebugger');
const fixtures = fs.realpathSync(path.join(__dirname, 'fixtures'));
const fixture = (name) => path.join(fixtures, name);

// A client on a new adapter process (`tevdebugger --dap`).
// No display: the adapter must not need one.
const env = { ...process.env };
delete env.DISPLAY;

async function startClient() {
  const dc = new DebugClient(adapter, '--dap', 'tcl', { env });
  dc.defaultTimeout = 10000;
  await dc.start();
  return dc;
}

// Launch with the configuration sequence; resolves when both are done.
async function launch(dc, args, configure) {
  await Promise.all([
    dc.waitForEvent('initialized').then(async () => {
      if (configure) await configure();
      return dc.configurationDoneRequest();
    }),
    dc.launch(args),
  ]);
}

// The top frame of the stop that the next 'stopped' event reports.
async function stoppedAt(dc, reason) {
  const event = await dc.waitForEvent('stopped');
  if (reason) require('node:assert').strictEqual(event.body.reason, reason);
  const trace = await dc.stackTraceRequest({ threadId: event.body.threadId });
  return { event, frames: trace.body.stackFrames };
}

// Where a frame stands, as 'file:line'.
const where = (frame) => `${path.basename(frame.source.path || '?')}:${frame.line}`;

// Messages framed by hand over the adapter's stdin and stdout.
class RawSession {
  constructor() {
    this.proc = cp.spawn(adapter, ['--dap'], { stdio: ['pipe', 'pipe', 'pipe'], env });
    this.buffer = Buffer.alloc(0);
    this.messages = [];
    this.waiters = [];
    this.seq = 0;
    this.proc.stdout.on('data', (data) => {
      this.buffer = Buffer.concat([this.buffer, data]);
      this.parse();
    });
  }

  parse() {
    for (;;) {
      const end = this.buffer.indexOf('\r\n\r\n');
      if (end < 0) return;
      const header = this.buffer.subarray(0, end).toString('latin1');
      const m = /Content-Length: (\d+)/i.exec(header);
      if (!m) throw new Error(`adapter sent a bad header: ${header}`);
      const length = Number(m[1]);
      if (this.buffer.length < end + 4 + length) return;
      const body = this.buffer.subarray(end + 4, end + 4 + length).toString('utf8');
      this.buffer = this.buffer.subarray(end + 4 + length);
      this.messages.push(JSON.parse(body));
      this.waiters.forEach((w) => w());
    }
  }

  writeRaw(bytes) {
    this.proc.stdin.write(Buffer.isBuffer(bytes) ? bytes : Buffer.from(bytes, 'latin1'));
  }

  frame(body) {
    const bytes = Buffer.isBuffer(body) ? body : Buffer.from(body, 'utf8');
    return Buffer.concat([Buffer.from(`Content-Length: ${bytes.length}\r\n\r\n`), bytes]);
  }

  request(command, args) {
    const seq = 1000 + (++this.seq);
    const message = { seq, type: 'request', command };
    if (args !== undefined) message.arguments = args;
    this.writeRaw(this.frame(JSON.stringify(message)));
    return this.next((m) => m.type === 'response' && m.request_seq === seq);
  }

  // The first message (from the start) that matches, removed from the list.
  next(match, timeout = 10000) {
    return new Promise((resolve, reject) => {
      const check = () => {
        const i = this.messages.findIndex(match);
        if (i >= 0) {
          clearTimeout(timer);
          this.waiters = this.waiters.filter((w) => w !== check);
          resolve(this.messages.splice(i, 1)[0]);
        }
      };
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== check);
        reject(new Error('no matching message from the adapter'));
      }, timeout);
      this.waiters.push(check);
      check();
    });
  }

  close() {
    this.proc.kill();
  }
}

module.exports = { adapter, env, fixture, startClient, launch, stoppedAt, where, RawSession };
