// Starts an S3-compatible server on 127.0.0.1 for one test and prints the port it took.
//   node s3rver.js --directory <folder> [--bucket <name>]... [--log <file>]
// With --log, every request's method and path (query left out) is appended to the file, one line each.
// It checks Signature V4 (the key pair is S3RVER / S3RVER) and ends with its parent.
'use strict';
const fs = require('fs');
const path = require('path');
const S3rver = require(path.join(__dirname, '..', 'node_modules', '@20minutes', 's3rver'));

const args = process.argv.slice(2);
let directory;
let log;
const buckets = [];
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--directory') directory = args[++i];
  else if (args[i] === '--bucket') buckets.push({ name: args[++i] });
  else if (args[i] === '--log') log = args[++i];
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
