// --dap-port: the same adapter over a connection to 127.0.0.1, on a port
// the adapter picks itself (port 0) and reports on stderr.
'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert');
const cp = require('node:child_process');
const net = require('node:net');
const { DebugClient } = require('@vscode/debugadapter-testsupport');
const { adapter, fixture, stoppedAt, where } = require('./helpers');

function startServer(args) {
  const proc = cp.spawn(adapter, ['--dap-port', '0', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  proc.stdout.on('data', (d) => { stdout += d; });
  const port = new Promise((resolve, reject) => {
    let err = '';
    proc.stderr.on('data', (d) => {
      err += d;
      const m = /listening on 127\.0\.0\.1:(\d+)/.exec(err);
      if (m) resolve(Number(m[1]));
    });
    proc.on('exit', (code) => reject(new Error(`adapter exited with ${code}: ${err}`)));
  });
  const exit = new Promise((resolve) => proc.on('exit', (code) => resolve(code)));
  return { proc, port, exit, stdout: () => stdout };
}

describe('debugging over a port', { timeout: 30000 }, () => {
  it('debugs the program named on the command line, its output kept off the standard output', async () => {
    const server = startServer([fixture('main.tcl')]);
    try {
      const dc = new DebugClient(adapter, '', 'tcl');
      await dc.start(await server.port);
      const stop = stoppedAt(dc, 'breakpoint');
      const output = dc.assertOutput('stdout', 'total=15 scaled=150\nnaïve → ok\n');
      await Promise.all([
        dc.waitForEvent('initialized').then(async () => {
          await dc.setBreakpointsRequest({ source: { path: fixture('lib.tcl') }, breakpoints: [{ line: 8 }] });
          return dc.configurationDoneRequest();
        }),
        dc.initializeRequest().then(() => dc.launchRequest({})),
      ]);
      const { frames } = await stop;
      assert.deepStrictEqual(frames.map(where), ['lib.tcl:8', 'main.tcl:8']);
      const exited = dc.waitForEvent('exited');
      await dc.continueRequest({ threadId: 1 });
      await output;
      assert.strictEqual((await exited).body.exitCode, 150);
      await dc.disconnectRequest({});
      assert.strictEqual(await server.exit, 150);
      assert.strictEqual(server.stdout(), '', 'nothing of the program reaches the real stdout');
    } finally {
      server.proc.kill();
    }
  });

  it('listens on 127.0.0.1 only', async () => {
    const server = startServer([fixture('loop.tcl')]);
    try {
      const port = await server.port;
      const addresses = Object.values(require('node:os').networkInterfaces()).flat()
        .filter((a) => a.family === 'IPv4' && !a.internal).map((a) => a.address);
      for (const address of addresses) {
        await assert.rejects(new Promise((resolve, reject) => {
          const c = net.createConnection(port, address, () => { c.end(); resolve(); });
          c.on('error', reject);
        }), `connection on ${address}`);
      }
    } finally {
      server.proc.kill();
    }
  });

  it('refuses a bad port', async () => {
    const proc = cp.spawn(adapter, ['--dap-port', 'http'], { stdio: ['ignore', 'pipe', 'pipe'] });
    let err = '';
    proc.stderr.on('data', (d) => { err += d; });
    const code = await new Promise((resolve) => proc.on('exit', resolve));
    assert.strictEqual(code, 2);
    assert.match(err, /bad port "http"/);
  });
});
