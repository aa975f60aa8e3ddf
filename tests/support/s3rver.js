// Starts an S3-compatible server on 127.0.0.1 for one test and prints the port it took.
//   node s3rver.js --directory <folder> [--bucket <name>]... [--log <file>] [--conditional-writes]
// With --log, every request's method and path (query left out) is appended to the file, one line each.
// With --conditional-writes, an object PUT with If-Match or If-None-Match is written, and a DELETE
// with If-Match carried out, only when the condition holds, as AWS does (else 412
// PreconditionFailed); without it they are ignored, as
// the server itself and some other S3-compatible servers do.
// In both modes an object is replaced in one step, as AWS does: a body is received into a
// temporary file that is renamed into place once whole, a read never sees a write half done, and
// a body cut short stores nothing.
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

exactKeys(server.store);
atomicObjects(server.store);

// Keys are exact names, as on AWS: "a//b", "a/./b" and "a/b" are three objects. The package's
// store makes each "/"-separated part of a key a folder, and joining those would fold empty, "."
// and ".." parts away (or out of the bucket), so such parts, and a "%" that begins a part, are
// written escaped in file names (a closing "/" stays as the package writes it).
function exactKeys(store) {
  const escapes = [['', '%'], ['.', '%2E'], ['..', '%2E%2E']];
  const escapePart = (part) => {
    const escape = escapes.find(([plain]) => plain === part);
    if (escape) return escape[1];
    return part.startsWith('%') ? `%25${part.slice(1)}` : part;
  };
  const unescapePart = (part) => {
    const escape = escapes.find(([, escaped]) => escaped === part);
    if (escape) return escape[0];
    return part.startsWith('%25') ? `%${part.slice(3)}` : part;
  };
  const Store = store.constructor;
  Store.encodeKeyPath = (key) => {
    if (!key) return key;
    const parts = key.split('/');
    const last = parts.pop();
    return [...parts.map(escapePart), last === '' ? '' : escapePart(last)].join('/');
  };
  Store.decodeKeyPath = (keyPath) => keyPath.split('/').map((part, i, all) =>
    i === all.length - 1 && part === '' ? '' : unescapePart(part)).join('/');
  // The package's clean-up of emptied folders walks the key's parts unescaped: a folder it
  // cannot find is not there to clean up.
  const deleteObject = store.deleteObject.bind(store);
  store.deleteObject = (bucket, key) =>
    deleteObject(bucket, key).catch((error) => {
      if (error.code !== 'ENOENT' || error.syscall !== 'scandir') throw error;
    });
}

// The package's store streams a body straight into the object's file and writes its checksum and
// metadata beside it afterwards, so a read racing a write could see half an object, or one
// object's bytes with another's ETag. Here a write goes to a temporary file first, and its commit
// (the renames of the object, its checksum and its metadata) and every read of the same key take
// turns through one reader–writer lock per key.
function atomicObjects(store) {
  const crypto = require('crypto');
  const locks = new Map();
  const lockFor = (bucket, key) => {
    const name = `${bucket}/${key}`;
    let lock = locks.get(name);
    if (!lock) {
      lock = { readers: 0, writer: false, waiters: [] };
      locks.set(name, lock);
    }
    return { name, lock };
  };
  const wake = ({ lock }) => {
    // Entries stay: a woken waiter still holds its entry, and a new one for the same key would let
    // a reader and a writer in at once. A test's server sees few keys.
    lock.waiters.splice(0).forEach((resolve) => resolve());
  };
  const wait = (lock) => new Promise((resolve) => lock.waiters.push(resolve));
  const reading = async (bucket, key, work) => {
    const entry = lockFor(bucket, key);
    while (entry.lock.writer) await wait(entry.lock);
    entry.lock.readers++;
    try {
      return await work();
    } finally {
      entry.lock.readers--;
      wake(entry);
    }
  };
  const writing = async (bucket, key, work) => {
    const entry = lockFor(bucket, key);
    while (entry.lock.writer || entry.lock.readers) await wait(entry.lock);
    entry.lock.writer = true;
    try {
      return await work();
    } finally {
      entry.lock.writer = false;
      wake(entry);
    }
  };
  const temporary = (target) => `${target}.incoming-${crypto.randomBytes(8).toString('hex')}`;
  const writeReplacing = async (target, data) => {
    const staged = temporary(target);
    await fs.promises.writeFile(staged, data);
    await fs.promises.rename(staged, target);
  };
  const discard = (file) => fs.promises.unlink(file).catch(() => {});

  // Reads take the key's lock for as long as they look at its files; getObject opens its stream
  // inside, and an open file keeps its bytes when a commit renames another over it.
  const getMetadata = store.getMetadata.bind(store);
  const unlockedStore = Object.create(store, { getMetadata: { value: getMetadata } });
  const getObject = store.getObject.bind(unlockedStore);
  store.getMetadata = (bucket, key) => reading(bucket, key, () => getMetadata(bucket, key));
  store.getObject = (bucket, key, options) => reading(bucket, key, () => getObject(bucket, key, options));
  const existsObject = store.existsObject.bind(store);
  store.existsObject = (bucket, key) => reading(bucket, key, () => existsObject(bucket, key));

  // The package's store reports a body given as a buffer written before its stream has finished.
  const putContent = store.putContent.bind(store);
  store.putContent = async (file, content) => {
    if (!Buffer.isBuffer(content)) return putContent(file, content);
    await fs.promises.writeFile(file, content);
    return [content.length, crypto.createHash('md5').update(content).digest('hex')];
  };

  // Checksum and metadata are written beside the object, each replaced whole.
  store.putMetadata = async function putMetadata(bucket, key, metadata, md5) {
    const S3Object = require(path.join(__dirname, '..', 'node_modules', '@20minutes', 's3rver', 'lib', 'models', 'object'));
    const json = {};
    for (const [name, value] of Object.entries(metadata || {})) {
      if (S3Object.ALLOWED_METADATA.includes(name) || name.startsWith('x-amz-meta-')) json[name] = value;
    }
    if (md5) await writeReplacing(this.getResourcePath(bucket, key, 'object.md5'), md5);
    await writeReplacing(this.getResourcePath(bucket, key, 'metadata.json'), JSON.stringify(json, null, 2));
  };

  store.putObject = async function putObject(object) {
    const target = this.getResourcePath(object.bucket, object.key, 'object');
    await fs.promises.mkdir(path.dirname(target), { recursive: true });
    const staged = temporary(target);
    let size;
    let md5;
    try {
      [size, md5] = await this.putContent(staged, object.content);
      // A body that ended before its declared length is a write cut short: AWS stores nothing.
      const headers = object.metadata || {};
      const declared = headers['x-amz-decoded-content-length'] ?? headers['content-length'];
      if (declared !== undefined && Buffer.isBuffer(object.content) === false && Number(declared) !== size) {
        throw Object.assign(new Error(`body of ${size} bytes, ${declared} declared`), { code: 'IncompleteBody' });
      }
      await writing(object.bucket, object.key, async () => {
        await fs.promises.rename(staged, target);
        await this.putMetadata(object.bucket, object.key, object.metadata, md5);
      });
    } catch (error) {
      await discard(staged);
      throw error;
    }
    return { size, md5 };
  };

  // A multipart object is put together from its stored parts: the request that began the upload
  // had no body, so the length it is held to is the sum of the parts'.
  store.putObjectMultipart = async function putObjectMultipart(bucket, uploadId, parts) {
    const S3Object = require(path.join(__dirname, '..', 'node_modules', '@20minutes', 's3rver', 'lib', 'models', 'object'));
    const { concatStreams } = require(path.join(__dirname, '..', 'node_modules', '@20minutes', 's3rver', 'lib', 'utils'));
    const uploadDir = path.join(this.getResourcePath(bucket, undefined, 'uploads'), uploadId);
    const [key, started] = await Promise.all([
      fs.promises.readFile(path.join(uploadDir, 'key'), 'utf8'),
      fs.promises.readFile(path.join(uploadDir, 'metadata'), 'utf8').then(JSON.parse),
    ]);
    const files = [...parts].sort((a, b) => a.number - b.number).map((part) => path.join(uploadDir, String(part.number)));
    const sizes = await Promise.all(files.map((file) => fs.promises.stat(file).then((stat) => stat.size)));
    const { 'content-length': _begun, 'x-amz-decoded-content-length': _decoded, ...headers } = started;
    headers['content-length'] = String(sizes.reduce((sum, size) => sum + size, 0));
    const object = new S3Object(bucket, key, concatStreams(files.map((file) => fs.createReadStream(file))), headers);
    const result = await this.putObject(object);
    await fs.promises.rm(uploadDir, { recursive: true });
    return result;
  };

  store.copyObject = async function copyObject(srcBucket, srcKey, destBucket, destKey, replacementMetadata) {
    const source = this.getResourcePath(srcBucket, srcKey, 'object');
    const target = this.getResourcePath(destBucket, destKey, 'object');
    if (source !== target) {
      await fs.promises.mkdir(path.dirname(target), { recursive: true });
      const staged = temporary(target);
      try {
        let md5;
        let metadata;
        await reading(srcBucket, srcKey, async () => {
          await fs.promises.copyFile(source, staged);
          md5 = await fs.promises.readFile(`${source}.md5`, 'utf8').catch(() => undefined);
          metadata = await fs.promises
            .readFile(this.getResourcePath(srcBucket, srcKey, 'metadata.json'), 'utf8')
            .then(JSON.parse)
            .catch(() => ({}));
        });
        await writing(destBucket, destKey, async () => {
          await fs.promises.rename(staged, target);
          if (!md5) await discard(`${target}.md5`);
          await this.putMetadata(destBucket, destKey, replacementMetadata || metadata, md5);
        });
      } catch (error) {
        await discard(staged);
        throw error;
      }
    } else if (replacementMetadata) {
      await writing(destBucket, destKey, () => this.putMetadata(destBucket, destKey, replacementMetadata));
    }
    return this.getMetadata(destBucket, destKey);
  };

  const deleteObject = store.deleteObject.bind(store);
  store.deleteObject = (bucket, key) => writing(bucket, key, () => deleteObject(bucket, key));
}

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
    const conditional = ctx.method === 'PUT' || ctx.method === 'DELETE';
    if (!conditional || (!ifMatch && !ifNoneMatch) || ctx.get('x-amz-copy-source')) return next();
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
