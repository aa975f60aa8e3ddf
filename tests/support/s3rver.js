// Starts an S3-compatible server on 127.0.0.1 for one test and prints the port it took.
//   node s3rver.js --directory <folder> [--bucket <name>]... [--log <file>] [--conditional-writes]
// With --log, every request's method and path (query left out) is appended to the file, one line each.
// With --conditional-writes, an object PUT with If-Match or If-None-Match is written only when the
// condition holds, as AWS does (else 412 PreconditionFailed); without it they are ignored, as
// the server itself and some other S3-compatible servers do.
// It checks Signature V4 (the key pair is S3RVER / S3RVER) and ends with its parent.
'use strict';
const fs = require('fs');
const path = require('path');
const S3rver = require(path.join(__dirname, '..', 'node_modules', '@20minutes', 's3rver'));

const args = process.argv.slice(2);
let directory;
let log;
let conditionalWrites = false;
const buckets = [];
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--directory') directory = args[++i];
  else if (args[i] === '--bucket') buckets.push({ name: args[++i] });
  else if (args[i] === '--log') log = args[++i];
  else if (args[i] === '--conditional-writes') conditionalWrites = true;
}
if (!directory) {
  console.error('usage: s3rver.js --directory <folder> [--bucket <name>]...');
  process.exit(64);
}

const server = new S3rver({
  address: '127.0.0.1',
  port: 0,
  silent: true,
  directory,
  configureBuckets: buckets,
  // Custom endpoints are addressed path style.
  vhostBuckets: false,
});

if (log) {
  // First in the chain, so that refused requests are logged too.
  server.middleware.unshift(async (ctx, next) => {
    fs.appendFileSync(log, `${ctx.method} ${decodeURIComponent(ctx.path)}\n`);
    await next();
  });
}

if (conditionalWrites) {
  // Conditional writes of one key take turns, so a check and its write are one step.
  const turns = new Map();
  // After the request log, before everything else.
  server.middleware.splice(log ? 1 : 0, 0, async (ctx, next) => {
    const ifMatch = ctx.get('if-match');
    const ifNoneMatch = ctx.get('if-none-match');
    if (ctx.method === 'GET' || ctx.method === 'HEAD') {
      // AWS replaces an object in one step: a read never sees a write half done.
      const pending = turns.get(ctx.path);
      if (pending) await pending;
      return next();
    }
    if (ctx.method !== 'PUT' || (!ifMatch && !ifNoneMatch) || ctx.get('x-amz-copy-source')) return next();
    const [, bucket, ...rest] = decodeURIComponent(ctx.path).split('/');
    const key = rest.join('/');
    const before = turns.get(ctx.path) || Promise.resolve();
    let done;
    const mine = new Promise((resolve) => (done = resolve));
    const queued = before.then(() => mine);
    turns.set(ctx.path, queued);
    await before;
    try {
      let etag;
      try {
        etag = (await server.store.getMetadata(bucket, key)).etag;
      } catch (error) {
        if (error.code !== 'ENOENT') throw error;
      }
      const holds = ifNoneMatch ? ifNoneMatch.trim() === '*' && etag === undefined
                                : etag !== undefined && (ifMatch.trim() === '*' || ifMatch.trim() === etag);
      if (!holds) {
        ctx.status = 412;
        ctx.type = 'application/xml';
        ctx.body = '<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>PreconditionFailed</Code>' +
          '<Message>At least one of the pre-conditions you specified did not hold</Message>' +
          '<Condition>' + (ifNoneMatch ? 'If-None-Match' : 'If-Match') + '</Condition></Error>';
        return;
      }
      await next();
    } finally {
      done();
      if (turns.get(ctx.path) === queued) turns.delete(ctx.path);
    }
  });
}

server.run().then(
  (address) => console.log(`S3 server listening on port ${address.port}`),
  (error) => {
    console.error(`S3 server failed to start: ${error.message}`);
    process.exit(1);
  },
);

const parent = process.ppid;
setInterval(() => {
  if (process.ppid !== parent) process.exit(0);
}, 500).unref();
