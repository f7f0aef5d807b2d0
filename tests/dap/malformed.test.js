// Broken and wrong messages: each gets an error response, and the same
// session goes on to debug a program to its end.
'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert');
const { fixture, RawSession } = require('./helpers');

const frame = (body) => {
  const bytes = Buffer.from(body, 'utf8');
  return Buffer.concat([Buffer.from(`Content-Length: ${bytes.length}\r\n\r\n`), bytes]);
};
const request = (seq, command, args) => frame(JSON.stringify(
  args === undefined ? { seq, type: 'request', command } : { seq, type: 'request', command, arguments: args }));

// [what, bytes sent, expected message pattern, request_seq of the answer]
const cases = [
  ['body that is not JSON', frame('{"seq": 1, "type": "request", "command": '), /bad JSON/, 0],
  ['JSON nested too deeply', frame(`{"seq": 2, "type": "request", "command": "threads", "arguments": {"a": ${'['.repeat(100000)}${']'.repeat(100000)}}}`), /bad JSON/, 0],
  ['JSON that is no object', frame('[1, 2, 3]'), /no JSON object/, 0],
  ['JSON string', frame('"initialize"'), /no JSON object/, 0],
  ['empty body', frame(''), /no JSON object/, 0],
  ['body that is not UTF-8', Buffer.concat([Buffer.from('Content-Length: 3\r\n\r\n'), Buffer.from([0x7b, 0xff, 0x7d])]), /malformed/, 0],
  ['header without Content-Length', Buffer.from('Content-Type: json\r\n\r\n'), /without Content-Length/, 0],
  ['Content-Length that is no number', Buffer.from('Content-Length: ten\r\n\r\n'), /no number/, 0],
  ['negative Content-Length', Buffer.from('Content-Length: -5\r\n\r\n'), /no number/, 0],
  ['header line without colon', Buffer.from('garbage\r\n\r\n'), /without a colon/, 0],
  ['huge Content-Length', Buffer.from('Content-Length: 99999999999\r\n\r\n'), /longer than/, 0],
  ['message that is no request', frame('{"seq": 7, "type": "event", "event": "x"}'), /no request/, 7],
  ['request without command', frame('{"seq": 8, "type": "request"}'), /without a command/, 8],
  ['seq that is no integer', frame('{"seq": "x", "type": "request", "command": "threads"}'), /seq is no integer/, 0],
  ['unknown command', request(10, 'fly'), /unknown request "fly"/, 10],
  ['command naming an internal procedure', request(11, '../serve'), /unknown request/, 11],
  ['arguments that are no object', frame('{"seq": 12, "type": "request", "command": "launch", "arguments": 5}'), /no object/, 12],
  ['launch without program', request(13, 'launch', {}), /no program/, 13],
  ['launch of a missing file', request(14, 'launch', { program: '/nonexistent/x.tcl' }), /no such program/, 14],
  ['launch with a bad stopOnEntry', request(15, 'launch', { program: fixture('main.tcl'), stopOnEntry: 'maybe' }), /no boolean/, 15],
  ['setBreakpoints without source', request(16, 'setBreakpoints', { breakpoints: [{ line: 1 }] }), /source.path/, 16],
  ['breakpoint without a line', request(17, 'setBreakpoints', { source: { path: fixture('lib.tcl') }, breakpoints: [{ column: 3 }] }), /without a line/, 17],
  ['breakpoint with a line that is no number', request(18, 'setBreakpoints', { source: { path: fixture('lib.tcl') }, breakpoints: [{ line: 'two' }] }), /without a line/, 18],
  ['unknown exception filter', request(19, 'setExceptionBreakpoints', { filters: ['everything'] }), /unknown exception filter/, 19],
  ['stackTrace before a stop', request(20, 'stackTrace', { threadId: 1 }), /not stopped/, 20],
  ['variables before a stop', request(21, 'variables', { variablesReference: 1 }), /not stopped/, 21],
  ['continue before a stop', request(22, 'continue', { threadId: 1 }), /not stopped/, 22],
  ['evaluate before a stop', request(23, 'evaluate', { expression: 'set x' }), /not stopped/, 23],
];

// Requests that are wrong only while the program is stopped.
const stoppedCases = [
  ['scopes of a frame that does not exist', { command: 'scopes', arguments: { frameId: 99 } }, /no frame 99/],
  ['scopes with a frame that is no number', { command: 'scopes', arguments: { frameId: 'top' } }, /no integer/],
  ['scopes without a frame', { command: 'scopes', arguments: {} }, /missing argument "frameId"/],
  ['variables of an unknown reference', { command: 'variables', arguments: { variablesReference: 4242 } }, /no variables with reference 4242/],
  ['setVariable without a value', { command: 'setVariable', arguments: { variablesReference: 1, name: 'x' } }, /needs name and value/],
  ['exceptionInfo at a stop that is no error', { command: 'exceptionInfo', arguments: { threadId: 1 } }, /did not stop on an error/],
  ['evaluate of a failing script', { command: 'evaluate', arguments: { expression: 'nosuchcommand 1', frameId: 1, context: 'repl' } }, /invalid command name "nosuchcommand"/],
  ['hover over something that is no variable', { command: 'evaluate', arguments: { expression: '$nothing', frameId: 1, context: 'hover' } }, /no variable "nothing"/],
  ['a second launch', { command: 'launch', arguments: { program: fixture('main.tcl') } }, /launched already/],
];

describe('malformed messages', () => {
  it('are each answered with an error while the session goes on', async () => {
    const s = new RawSession();
    try {
      const init = await s.request('initialize', { adapterID: 'tcl' });
      assert.strictEqual(init.success, true);
      for (const [what, bytes, pattern, seq] of cases) {
        s.writeRaw(bytes);
        const answer = await s.next((m) => m.type === 'response' && m.success === false);
        assert.strictEqual(answer.request_seq, seq, what);
        assert.match(answer.message, pattern, what);
        const alive = await s.request('threads');
        assert.strictEqual(alive.success, true, `the session goes on after ${what}`);
      }

      // The same session debugs a program: errors at a stop, then its end.
      assert.strictEqual((await s.request('launch', { program: fixture('main.tcl'), stopOnEntry: true })).success, true);
      assert.strictEqual((await s.request('configurationDone')).success, true);
      await s.next((m) => m.type === 'event' && m.event === 'stopped');
      for (const [what, message, pattern] of stoppedCases) {
        const answer = await s.request(message.command, message.arguments);
        assert.strictEqual(answer.success, false, what);
        assert.match(answer.message, pattern, what);
      }
      const trace = await s.request('stackTrace', { threadId: 1 });
      assert.strictEqual(trace.body.stackFrames[0].line, 1);
      await s.request('continue', { threadId: 1 });
      const exited = await s.next((m) => m.type === 'event' && m.event === 'exited');
      assert.strictEqual(exited.body.exitCode, 150);
      assert.strictEqual((await s.request('disconnect')).success, true);
    } finally {
      s.close();
    }
  });

  it('a body cut short by the end of the input ends the adapter', async () => {
    const s = new RawSession();
    const ended = new Promise((resolve) => s.proc.on('exit', (code) => resolve(code)));
    s.writeRaw('Content-Length: 100\r\n\r\n{"seq": 1');
    s.proc.stdin.end();
    assert.strictEqual(await ended, 0);
  });
});
