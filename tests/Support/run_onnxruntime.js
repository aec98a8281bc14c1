// Runs one ONNX graph through ONNX Runtime (the onnxruntime-node package) as an independent
// reference for the model runtime's tests and benchmarks.
//
// node run_onnxruntime.js MODEL OUTPUT_FOLDER [--threads N] [--repeat N] [--serve] NAME=ARRAY_FILE...
//
// Array files: int32 ONNX element type, int32 rank, int64 dimensions, little-endian data. Every
// output is written as OUTPUT_FOLDER/<name>.bin in the same form (a "/" in a name becomes "_"). With --repeat, the run is
// repeated and the wall-clock seconds of each run are printed as one JSON line. With --serve,
// "ready" is printed after the first run, then each line "run" on standard input runs the graph
// once more and prints its wall-clock seconds; the outputs are written when the input ends.
'use strict';
const fs = require('fs');
const path = require('path');

const ortDir = process.env.TALVORO_ONNXRUNTIME_NODE_DIR;
const ort = require(ortDir ? path.join(ortDir, 'node_modules', 'onnxruntime-node') : 'onnxruntime-node');

const TYPES = {1: 'float32', 2: 'uint8', 3: 'int8', 6: 'int32', 7: 'int64', 9: 'bool', 11: 'float64'};
const ARRAYS = {float32: Float32Array, uint8: Uint8Array, int8: Int8Array, int32: Int32Array,
                int64: BigInt64Array, bool: Uint8Array, float64: Float64Array};

function readArray(file) {
  const buf = fs.readFileSync(file);
  const type = TYPES[buf.readInt32LE(0)];
  if (!type) throw new Error(`${file}: unsupported element type ${buf.readInt32LE(0)}`);
  const rank = buf.readInt32LE(4);
  const dims = [];
  for (let i = 0; i < rank; ++i) dims.push(Number(buf.readBigInt64LE(8 + 8 * i)));
  const offset = 8 + 8 * rank;
  const bytes = buf.subarray(offset);
  const copy = new Uint8Array(bytes.length);
  copy.set(bytes);
  const Ctor = ARRAYS[type];
  return new ort.Tensor(type, new Ctor(copy.buffer, 0, copy.length / Ctor.BYTES_PER_ELEMENT), dims);
}

function writeArray(file, tensor) {
  const code = Number(Object.keys(TYPES).find((k) => TYPES[k] === tensor.type));
  const header = Buffer.alloc(8 + 8 * tensor.dims.length);
  header.writeInt32LE(code, 0);
  header.writeInt32LE(tensor.dims.length, 4);
  tensor.dims.forEach((d, i) => header.writeBigInt64LE(BigInt(d), 8 + 8 * i));
  const data = Buffer.from(tensor.data.buffer, tensor.data.byteOffset, tensor.data.byteLength);
  fs.writeFileSync(file, Buffer.concat([header, data]));
}

async function main() {
  const args = process.argv.slice(2);
  const [model, outDir] = args;
  let threads = 0, repeat = 0, serve = false;
  const feeds = {};
  for (let i = 2; i < args.length; ++i) {
    if (args[i] === '--threads') threads = Number(args[++i]);
    else if (args[i] === '--repeat') repeat = Number(args[++i]);
    else if (args[i] === '--serve') serve = true;
    else {
      const eq = args[i].indexOf('=');
      feeds[args[i].slice(0, eq)] = readArray(args[i].slice(eq + 1));
    }
  }
  const options = {graphOptimizationLevel: 'all', executionProviders: ['cpu']};
  if (threads > 0) { options.intraOpNumThreads = threads; options.interOpNumThreads = 1; }
  const session = await ort.InferenceSession.create(model, options);
  let results = await session.run(feeds);
  if (repeat > 0) {
    const seconds = [];
    for (let r = 0; r < repeat; ++r) {
      const t0 = process.hrtime.bigint();
      results = await session.run(feeds);
      seconds.push(Number(process.hrtime.bigint() - t0) / 1e9);
    }
    console.log(JSON.stringify({seconds}));
  }
  if (serve) {
    console.log('ready');
    const lines = require('readline').createInterface({input: process.stdin});
    for await (const line of lines) {
      if (line.trim() !== 'run') break;
      const t0 = process.hrtime.bigint();
      results = await session.run(feeds);
      console.log(String(Number(process.hrtime.bigint() - t0) / 1e9));
    }
  }
  fs.mkdirSync(outDir, {recursive: true});
  for (const [name, tensor] of Object.entries(results)) writeArray(path.join(outDir, `${name.replace(/\//g, '_')}.bin`), tensor);
}

main().catch((e) => { console.error(e.message || e); process.exit(1); });
