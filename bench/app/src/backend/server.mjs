// The server the benchmarks start: a real HTTP server on loopback that notes,
// on the monotonic clock the benchmark programs share, when it started, when
// it wrote its readiness line, when the entry address was asked for and when
// it ended. Each note is one file of BENCH_RECORD holding nanoseconds:
//   started, ready, entry, page (any other address), exited (appended "-<pid>" so restarts keep both).
//   BENCH_RECORD   folder for the notes
// On SIGUSR2 it writes 2 GiB on standard output in lines of 64 KiB, on the
// next SIGUSR2 1 GiB as one line with no line feed; each notes drain-start
// and drained (as drain-start-<n>, drained-<n>).
// Asked for its activity it answers 0/0; /api/encerrar ends it at once with
// code 0; SIGUSR1 ends it with code 75, the code that asks for a restart.
import { createServer } from 'node:http';
import { writeFileSync, writeSync } from 'node:fs';
import { join } from 'node:path';

// process.stdout is built on first use, which takes milliseconds; build it
// now so that the readiness note times the line and not the stream.
const output = process.stdout;
const now = () => process.hrtime.bigint().toString();
const record = process.env.BENCH_RECORD;
const note = (name, value) => writeFileSync(join(record, `${name}-${process.pid}`), value);
note('started', now());

const page = `<!doctype html><html lang="pt-BR"><head><meta charset="utf-8"><title>Dorv</title>
<style>html,body{height:100%;margin:0;background:#14151a;color:#c9ccd6;font:15px system-ui}</style>
</head><body><p id="dorv-pronto">servidor de medida</p>
<script>document.getElementById('dorv-pronto').dataset.carregado = '1';</script></body></html>`;

function answer(response, type, body, then) {
  response.writeHead(200, { 'Content-Type': type, Connection: 'close' });
  response.end(body, then);
}

const server = createServer((request, response) => {
  if (request.url === '/api/atividade') return answer(response, 'application/json', '{"ativos":0,"naoSalvos":0}');
  if (request.url === '/api/encerrar') {
    note('exited', now());
    return answer(response, 'application/json', '{}', () => process.exit(0));
  }
  note(request.url.startsWith('/__entrada') ? 'entry' : 'page', now());
  answer(response, 'text/html; charset=utf-8', page);
});

let drains = 0;
process.on('SIGUSR2', () => {
  drains += 1;
  if (drains === 1) drain(2 * 1024 ** 3, 'line');
  else drain(1024 ** 3, 'flat');
});

process.on('SIGUSR1', () => {
  note('exited', now());
  process.exit(75);
});

// Writes the drain in blocks, waiting for the pipe when it is full, then
// notes when the last byte was taken.
function drain(total, shape) {
  const block = Buffer.alloc(64 * 1024, 'x');
  if (shape === 'line') block[block.length - 1] = 10;
  let left = total;
  const more = () => {
    while (left > 0) {
      const piece = left >= block.length ? block : block.subarray(0, left);
      left -= piece.length;
      if (!output.write(piece)) return output.once('drain', more);
    }
    output.write('', () => note(`drained-${drains}`, now()));
  };
  note(`drain-start-${drains}`, now());
  more();
}

server.listen(Number(process.env.DORV_PORT || 0), '127.0.0.1', () => {
  const line = JSON.stringify({ pronto: true, porta: server.address().port }) + '\n';
  // One plain write(2), so that the note times the line and not Node's
  // stream machinery.
  const ready = now();
  writeSync(1, line);
  note('ready', ready);
});
