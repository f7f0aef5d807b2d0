// Whole debug sessions against `tevdebugger --dap`, driven by the client
// that editors' adapters are tested with.
'use strict';
const { describe, it, afterEach } = require('node:test');
const assert = require('node:assert');
const { fixture, startClient, launch, stoppedAt, where } = require('./helpers');

const main = fixture('main.tcl');
const lib = fixture('lib.tcl');

describe('debug sessions', () => {
  let dc;
  afterEach(async () => {
    if (dc) await dc.stop();
    dc = null;
  });

  it('stops on entry at the first line of the program, with its path', async () => {
    dc = await startClient();
    const init = await dc.initializeRequest();
    assert.strictEqual(init.body.supportsConfigurationDoneRequest, true);
    assert.strictEqual(init.body.supportsConditionalBreakpoints, true);
    const stop = stoppedAt(dc, 'entry');
    await launch(dc, { program: main, stopOnEntry: true });
    const { frames } = await stop;
    assert.strictEqual(frames[0].source.path, main);
    assert.strictEqual(frames[0].line, 1);
    const threads = await dc.threadsRequest();
    assert.strictEqual(threads.body.threads.length, 1);
  });

  it('stops at a conditional line breakpoint in a second sourced file, with the stack', async () => {
    dc = await startClient();
    const stop = stoppedAt(dc, 'breakpoint');
    await launch(dc, { program: main }, async () => {
      const set = await dc.setBreakpointsRequest({
        source: { path: lib },
        breakpoints: [{ line: 2, condition: '$b == 3' }],
      });
      assert.strictEqual(set.body.breakpoints[0].verified, true);
    });
    const { frames } = await stop;
    assert.deepStrictEqual(frames.map(where), ['lib.tcl:2', 'main.tcl:4']);
    assert.strictEqual(frames[0].name, 'add');
    assert.strictEqual(frames[0].source.path, lib);
    assert.strictEqual(frames[1].source.path, main);
    // The condition held only in the third call: 1 + 2 before it.
    const b = await dc.evaluateRequest({ expression: 'list $a $b', frameId: frames[0].id, context: 'repl' });
    assert.strictEqual(b.body.result, '3 3');
  });

  it('steps in, over and out by lines', async () => {
    dc = await startClient();
    let stop = stoppedAt(dc, 'breakpoint');
    await launch(dc, { program: main }, () =>
      dc.setBreakpointsRequest({ source: { path: main }, breakpoints: [{ line: 8 }] }));
    await stop;
    const steps = [
      ['stepIn', 'lib.tcl:6', 'scaleBy'],
      ['next', 'lib.tcl:7', 'scaleBy'],
      ['next', 'lib.tcl:8', 'scaleBy'],
      ['stepOut', 'main.tcl:8', 'global'],
      ['next', 'main.tcl:9', 'global'],
      ['next', 'main.tcl:10', 'global'],
      ['stepIn', 'main.tcl:11', 'global'],
    ];
    for (const [request, expected, name] of steps) {
      stop = stoppedAt(dc, 'step');
      await dc[`${request}Request`]({ threadId: 1 });
      const { frames } = await stop;
      assert.strictEqual(where(frames[0]), expected, `after ${request}`);
      assert.strictEqual(frames[0].name, name);
    }
  });

  it('steps over a line that calls a procedure without stopping inside it', async () => {
    dc = await startClient();
    let stop = stoppedAt(dc, 'breakpoint');
    await launch(dc, { program: main }, () =>
      dc.setBreakpointsRequest({ source: { path: main }, breakpoints: [{ line: 8 }] }));
    await stop;
    stop = stoppedAt(dc, 'step');
    await dc.nextRequest({ threadId: 1 });
    const { frames } = await stop;
    assert.deepStrictEqual(frames.map(where), ['main.tcl:9']);
  });

  it('shows locals and globals, an array with its elements, and evaluates at a chosen frame', async () => {
    dc = await startClient();
    const stop = stoppedAt(dc, 'breakpoint');
    await launch(dc, { program: main }, () =>
      dc.setBreakpointsRequest({ source: { path: lib }, breakpoints: [{ line: 8 }] }));
    const { frames } = await stop;
    const scopes = (await dc.scopesRequest({ frameId: frames[0].id })).body.scopes;
    assert.deepStrictEqual(scopes.map((s) => s.name), ['Locals', 'Globals']);

    const locals = (await dc.variablesRequest({ variablesReference: scopes[0].variablesReference })).body.variables;
    const local = Object.fromEntries(locals.map((v) => [v.name, v.value]));
    assert.deepStrictEqual(local, { local: '15 10', scale: '10', value: '15' });

    const globals = (await dc.variablesRequest({ variablesReference: scopes[1].variablesReference })).body.variables;
    const colours = globals.find((v) => v.name === 'colours');
    assert.ok(colours.variablesReference > 0, 'an array has children');
    const elements = (await dc.variablesRequest({ variablesReference: colours.variablesReference })).body.variables;
    assert.deepStrictEqual(elements.map((v) => [v.name, v.value]), [['green', '2'], ['red', '1']]);
    assert.strictEqual(globals.find((v) => v.name === 'total').value, '15');
    const point = globals.find((v) => v.name === 'point');
    assert.ok(point.variablesReference > 0, 'a dict has children');
    const keys = (await dc.variablesRequest({ variablesReference: point.variablesReference })).body.variables;
    assert.deepStrictEqual(keys.map((v) => [v.name, v.value]), [['x', '1'], ['y', '2']]);
    const setKey = await dc.setVariableRequest({ variablesReference: point.variablesReference, name: 'y', value: '7' });
    assert.strictEqual(setKey.body.value, '7');
    const point2 = await dc.evaluateRequest({ expression: 'dict get $point y', frameId: frames[1].id, context: 'repl' });
    assert.strictEqual(point2.body.result, '7');
    const hover = await dc.evaluateRequest({ expression: 'colours', frameId: frames[1].id, context: 'hover' });
    assert.strictEqual(hover.body.result, 'array (2)');
    assert.ok(hover.body.variablesReference > 0);

    // The same name at two levels.
    const inProc = await dc.evaluateRequest({ expression: 'info level', frameId: frames[0].id, context: 'repl' });
    assert.strictEqual(inProc.body.result, '1');
    const atTop = await dc.evaluateRequest({ expression: 'info level', frameId: frames[1].id, context: 'repl' });
    assert.strictEqual(atTop.body.result, '0');
    const watch = await dc.evaluateRequest({ expression: '$value', frameId: frames[0].id, context: 'watch' });
    assert.strictEqual(watch.body.result, '15');
    // An error is answered as one and leaves the program's errorInfo alone.
    await assert.rejects(dc.evaluateRequest({ expression: 'error oops', frameId: frames[0].id, context: 'repl' }), /oops/);
    const info = await dc.evaluateRequest({ expression: 'string match *oops* $::errorInfo', frameId: frames[0].id, context: 'repl' });
    assert.strictEqual(info.body.result, '0');
  });

  it('sets a variable that the program then uses', async () => {
    dc = await startClient();
    const stop = stoppedAt(dc, 'breakpoint');
    await launch(dc, { program: main }, () =>
      dc.setBreakpointsRequest({ source: { path: lib }, breakpoints: [{ line: 7 }] }));
    const { frames } = await stop;
    const scopes = (await dc.scopesRequest({ frameId: frames[0].id })).body.scopes;
    const set = await dc.setVariableRequest({
      variablesReference: scopes[0].variablesReference, name: 'value', value: '20',
    });
    assert.strictEqual(set.body.value, '20');
    const output = dc.assertOutput('stdout', 'total=15 scaled=200\n');
    const exited = dc.waitForEvent('exited');
    await dc.continueRequest({ threadId: 1 });
    await output;
    assert.strictEqual((await exited).body.exitCode, 200);
  });

  it('pauses a running loop and goes on after it', async () => {
    dc = await startClient();
    await launch(dc, { program: fixture('loop.tcl') });
    await new Promise((resolve) => setTimeout(resolve, 200));
    let stop = stoppedAt(dc, 'pause');
    await dc.pauseRequest({ threadId: 1 });
    const { frames } = await stop;
    assert.match(where(frames[0]), /^loop\.tcl:[2-4]$/);
    const first = Number((await dc.evaluateRequest({ expression: 'n', frameId: frames[0].id, context: 'watch' })).body.result);
    assert.ok(first > 0, 'the loop ran before the pause');
    await dc.continueRequest({ threadId: 1 });
    await new Promise((resolve) => setTimeout(resolve, 100));
    stop = stoppedAt(dc, 'pause');
    await dc.pauseRequest({ threadId: 1 });
    const second = await stop;
    const later = Number((await dc.evaluateRequest({ expression: 'n', frameId: second.frames[0].id, context: 'watch' })).body.result);
    assert.ok(later > first, 'the loop went on after the first pause');
  });

  it('takes a breakpoint set while the program runs', async () => {
    dc = await startClient();
    await launch(dc, { program: fixture('loop.tcl') });
    await new Promise((resolve) => setTimeout(resolve, 100));
    const stop = stoppedAt(dc, 'breakpoint');
    await dc.setBreakpointsRequest({ source: { path: fixture('loop.tcl') }, breakpoints: [{ line: 3, condition: '$n % 1000 == 0' }] });
    const { frames } = await stop;
    assert.strictEqual(where(frames[0]), 'loop.tcl:3');
    const n = await dc.evaluateRequest({ expression: 'expr {$n % 1000}', frameId: frames[0].id, context: 'repl' });
    assert.strictEqual(n.body.result, '0');
    // Neither Tk nor a display was needed.
    const tk = await dc.evaluateRequest({ expression: 'package provide Tk', frameId: frames[0].id, context: 'repl' });
    assert.strictEqual(tk.body.result, '');
  });

  it('pauses a program waiting in its own event loop', async () => {
    dc = await startClient();
    await launch(dc, { program: fixture('events.tcl') });
    await new Promise((resolve) => setTimeout(resolve, 200));
    const stop = stoppedAt(dc, 'pause');
    await dc.pauseRequest({ threadId: 1 });
    const { frames } = await stop;
    assert.strictEqual(frames[0].name, 'tick');
    assert.strictEqual(where(frames[0]), 'events.tcl:2');
  });

  it('ends the program on terminate', async () => {
    dc = await startClient();
    await launch(dc, { program: fixture('loop.tcl') });
    const terminated = dc.waitForEvent('terminated');
    await dc.terminateRequest({});
    await terminated;
  });

  it('stops on an uncaught error with its message and stack, then ends with code 1', async () => {
    dc = await startClient();
    const stop = stoppedAt(dc, 'exception');
    await launch(dc, { program: fixture('error.tcl') });
    const { event, frames } = await stop;
    assert.strictEqual(event.body.description, 'no such thing: gadget');
    assert.deepStrictEqual(frames.map(where), ['error.tcl:2', 'error.tcl:5', 'error.tcl:8']);
    assert.deepStrictEqual(frames.map((f) => f.name), ['inner', 'outer', 'global']);
    const info = await dc.exceptionInfoRequest({ threadId: 1 });
    assert.strictEqual(info.body.description, 'no such thing: gadget');
    assert.match(info.body.details.stackTrace, /inner gadget \(.*error\.tcl line 2\)\n.*outer \(.*error\.tcl line 5\)/);
    let stderr = '';
    dc.on('output', (e) => { if (e.body.category === 'stderr') stderr += e.body.output; });
    const exited = dc.waitForEvent('exited');
    await dc.continueRequest({ threadId: 1 });
    assert.strictEqual((await exited).body.exitCode, 1);
    // Reported as the shell would: from the error to the program's file.
    assert.match(stderr, /^no such thing: gadget\n/);
    assert.match(stderr, /\(file "[^"]*error\.tcl" line 8\)\n$/);
  });

  it('runs past errors when uncaught errors are not wanted', async () => {
    dc = await startClient();
    const exited = dc.waitForEvent('exited');
    let stopped = false;
    dc.on('stopped', () => { stopped = true; });
    await launch(dc, { program: fixture('error.tcl') }, () =>
      dc.setExceptionBreakpointsRequest({ filters: [] }));
    assert.strictEqual((await exited).body.exitCode, 1);
    assert.strictEqual(stopped, false);
  });

  it('offers all errors as a filter: a caught error stops where it is raised, once', async () => {
    dc = await startClient();
    const init = await dc.initializeRequest();
    assert.deepStrictEqual(init.body.exceptionBreakpointFilters.map((f) => f.filter), ['uncaught', 'all']);
    const stop = stoppedAt(dc, 'exception');
    await launch(dc, { program: fixture('caught.tcl') }, () =>
      dc.setExceptionBreakpointsRequest({ filters: ['all'] }));
    const { event, frames } = await stop;
    assert.strictEqual(event.body.description, 'bad 2');
    assert.deepStrictEqual(frames.map(where), ['caught.tcl:2', 'caught.tcl:8', 'caught.tcl:14']);
    const info = await dc.exceptionInfoRequest({ threadId: 1 });
    assert.strictEqual(info.body.breakMode, 'always');
    let stops = 0;
    dc.on('stopped', () => { stops += 1; });
    const stdout = dc.assertOutput('stdout', 'total=-2\n');
    const exited = dc.waitForEvent('exited');
    await dc.continueRequest({ threadId: 1 });
    await stdout;
    assert.strictEqual((await exited).body.exitCode, 0);
    assert.strictEqual(stops, 0);
  });

  it('runs past caught errors with the default filter', async () => {
    dc = await startClient();
    let stopped = false;
    dc.on('stopped', () => { stopped = true; });
    const exited = dc.waitForEvent('exited');
    await launch(dc, { program: fixture('caught.tcl') });
    assert.strictEqual((await exited).body.exitCode, 0);
    assert.strictEqual(stopped, false);
  });

  it('sends the program output as events and its exit code', async () => {
    dc = await startClient();
    const stdout = dc.assertOutput('stdout', 'total=15 scaled=150\nnaïve → ok\n');
    const stderr = dc.assertOutput('stderr', 'to stderr\n');
    const exited = dc.waitForEvent('exited');
    const terminated = dc.waitForEvent('terminated');
    await launch(dc, { program: main });
    await Promise.all([stdout, stderr, terminated]);
    assert.strictEqual((await exited).body.exitCode, 150);
  });

  it('gives the program its arguments and working directory', async () => {
    dc = await startClient();
    const stdout = dc.assertOutput('stdout', 'argv=one {two words} argc=2 argv0=args.tcl cwd=dap\ncrlf line\r\n');
    const exited = dc.waitForEvent('exited');
    await launch(dc, { program: fixture('args.tcl'), args: ['one', 'two words'], cwd: require('node:path').join(__dirname) });
    await stdout;
    assert.strictEqual((await exited).body.exitCode, 2);
  });

  it('stops at a breakpoint on a procedure defined after the breakpoint was set', async () => {
    dc = await startClient();
    const stop = stoppedAt(dc, 'function breakpoint');
    await launch(dc, { program: main }, () =>
      dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: 'scaleBy' }] }));
    const { frames } = await stop;
    assert.strictEqual(where(frames[0]), 'lib.tcl:6');
  });

  it('shows code from no file through a source request', async () => {
    dc = await startClient();
    const stop = stoppedAt(dc, 'function breakpoint');
    await launch(dc, { program: fixture('generated.tcl') }, () =>
      dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: 'twice' }] }));
    const { frames } = await stop;
    assert.strictEqual(frames[0].name, 'twice');
    assert.strictEqual(frames[0].source.path, undefined);
    assert.strictEqual(frames[0].line, 2);
    const source = await dc.sourceRequest({ sourceReference: frames[0].source.sourceReference });
    assert.match(source.body.content, /set y \[expr \{\$x \* 2\}\]/);
    assert.strictEqual(where(frames[1]), 'generated.tcl:6');
  });

  it('counts hits of a line breakpoint', async () => {
    dc = await startClient();
    const stop = stoppedAt(dc, 'breakpoint');
    await launch(dc, { program: main }, () =>
      dc.setBreakpointsRequest({ source: { path: lib }, breakpoints: [{ line: 2, hitCondition: '4' }] }));
    const { frames } = await stop;
    const b = await dc.evaluateRequest({ expression: 'set b', frameId: frames[0].id, context: 'repl' });
    assert.strictEqual(b.body.result, '4');
  });
});
