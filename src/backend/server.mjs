// The local server behind the Dorv window.
//
// The desktop shell starts it with the application folder as working folder
// and reads one line from stdout: {"pronto":true,"porta":N}. Everything else
// (one line per request, failures) goes to stderr, which the shell keeps in a
// log file. Exit code 75 asks the shell for a restart; any other code is a
// crash to it.
//
// Environment:
//   DORV_TOKEN             48 lowercase hex chars; guards /api/* for the shell.
//   DORV_DADOS_BASE        data folder, created when missing.
//   DORV_PORT              "0" picks a free port; anything else is taken as is.
//   DORV_BOOTSTRAP_TICKET  64 hex chars, a new one at every launch: the one-time
//                          entry ticket the window presents at /__entrada, which
//                          opens this launch's session.
//
// Data folder layout:
//   projetos.json  a JSON array of projects: [{"nome":"...","pasta":"..."}].
//                  A missing file means no projects yet.
//   conversas/     the conversations, brought over from an old installation
//                  by migrar.mjs; this server does not read it yet.

import { createServer } from 'node:http';
import { createHash, randomBytes, timingSafeEqual } from 'node:crypto';
import { mkdirSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { join, resolve } from 'node:path';

const CODIGO_REINICIAR = 75;
const NOME_COOKIE = 'dorv_sessao';
const LIMITE_CORPO = 4096;
// Lets a response stuck on a silent client not hold up an exit forever.
const PRAZO_SAIDA_MS = 2000;

// The log is a file the shell gives; a full disk makes its writes fail, and
// the server keeps serving without it: what it cannot log, it drops.
process.stderr.on('error', () => {});
function log(texto) {
  try {
    process.stderr.write(`${new Date().toISOString()} ${texto}\n`);
  } catch {
    // dropped with the line
  }
}

function falhar(motivo) {
  log(`erro: ${motivo}`);
  process.exit(1);
}

process.on('uncaughtException', (erro) => {
  log(`erro inesperado: ${erro?.stack ?? erro}`);
  process.exit(1);
});

function lerAmbiente(env) {
  const token = env.DORV_TOKEN ?? '';
  if (!/^[0-9a-f]{48}$/.test(token)) return { erro: 'DORV_TOKEN ausente ou inválido' };

  const dados = env.DORV_DADOS_BASE ?? '';
  if (dados === '') return { erro: 'DORV_DADOS_BASE ausente' };

  const textoPorta = env.DORV_PORT ?? '0';
  const porta = /^\d{1,5}$/.test(textoPorta) ? Number(textoPorta) : NaN;
  if (!(porta >= 0 && porta <= 65535)) return { erro: 'DORV_PORT inválida' };

  const ticket = env.DORV_BOOTSTRAP_TICKET;
  if (ticket !== undefined && !/^[0-9a-f]{64}$/.test(ticket)) {
    return { erro: 'DORV_BOOTSTRAP_TICKET inválido' };
  }
  return { token, dados: resolve(dados), porta, ticket };
}

// Secrets are compared through their SHA-256 digests: equal-length buffers
// for timingSafeEqual whatever the caller sent, so neither the length nor
// the content of the secret leaks through timing.
function resumo(texto) {
  return createHash('sha256').update(texto).digest();
}

function confere(recebido, resumoEsperado) {
  return timingSafeEqual(resumo(recebido ?? ''), resumoEsperado);
}

const ambiente = lerAmbiente(process.env);
if (ambiente.erro) falhar(ambiente.erro);

try {
  mkdirSync(ambiente.dados, { recursive: true });
} catch (erro) {
  falhar(`não foi possível criar a pasta de dados (${erro.code ?? erro.message})`);
}

// Every launch has a session of its own, opened only through its own entry
// ticket: a cookie caught while the port was free (a restart's gap) is
// worthless to the server that follows.
const valorCookie = randomBytes(32).toString('hex');
const segredos = {
  token: resumo(ambiente.token),
  cookie: resumo(valorCookie),
  ticket: ambiente.ticket === undefined ? null : resumo(ambiente.ticket),
};
// Nothing this process may start later should inherit the secrets.
delete process.env.DORV_TOKEN;
delete process.env.DORV_BOOTSTRAP_TICKET;

const atividade = { ativos: 0, naoSalvos: 0 };
let portaReal = 0;
let encerrando = false;

// ---------------------------------------------------------------- responses

function responder(res, status, tipo, corpo, cabecalhos = {}) {
  res.shouldKeepAlive = false;
  res.writeHead(status, {
    'Content-Type': tipo,
    'Content-Length': Buffer.byteLength(corpo),
    'Cache-Control': 'no-store',
    'X-Content-Type-Options': 'nosniff',
    'Referrer-Policy': 'no-referrer',
    Connection: 'close',
    ...cabecalhos,
  });
  res.end(corpo);
}

function responderJson(res, status, valor) {
  responder(res, status, 'application/json; charset=utf-8', JSON.stringify(valor));
}

function politicaConteudo(nonce) {
  return [
    "default-src 'self'",
    `script-src 'nonce-${nonce}'`,
    `style-src 'nonce-${nonce}'`,
    "img-src 'self'",
    "object-src 'none'",
    "base-uri 'none'",
    "form-action 'self'",
    "frame-ancestors 'none'",
  ].join('; ');
}

function responderPagina(res, status, montar) {
  const nonce = randomBytes(16).toString('base64');
  responder(res, status, 'text/html; charset=utf-8', montar(nonce), {
    'Content-Security-Policy': politicaConteudo(nonce),
    'X-Frame-Options': 'DENY',
  });
}

function escaparHtml(texto) {
  return String(texto).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

// ------------------------------------------------------------------- pages

const ESTILO = `
:root { color-scheme: dark; }
* { box-sizing: border-box; }
html, body { margin: 0; }
body {
  background: #14151a; color: #c9ccd6; font: 15px/1.55 system-ui, sans-serif;
  min-height: 100vh; -webkit-font-smoothing: antialiased;
}
main { max-width: 760px; margin: 0 auto; padding: 48px 32px 64px; }
header { display: flex; align-items: center; gap: 14px; margin-bottom: 36px; }
.marca {
  width: 40px; height: 40px; border-radius: 11px; display: grid; place-items: center;
  background: linear-gradient(135deg, #6b7cff, #9b6bff); color: #14151a;
  font-weight: 700; font-size: 20px;
}
h1 { margin: 0; font-size: 26px; font-weight: 650; color: #eceef4; letter-spacing: -0.01em; }
.lema { margin: 0; color: #8a8fa0; font-size: 14px; }
section {
  background: #1b1c23; border: 1px solid #262833; border-radius: 12px;
  padding: 20px 22px; margin-bottom: 18px;
}
h2 {
  margin: 0 0 12px; font-size: 12px; font-weight: 600; color: #8a8fa0;
  text-transform: uppercase; letter-spacing: 0.08em;
}
code {
  font: 13px/1.5 ui-monospace, "SF Mono", Menlo, Consolas, monospace; color: #dfe2ea;
  background: #14151a; border: 1px solid #262833; border-radius: 6px;
  padding: 6px 10px; display: block; overflow-wrap: anywhere;
}
ul { list-style: none; margin: 0; padding: 0; }
li { padding: 10px 0; border-top: 1px solid #262833; }
li:first-child { border-top: 0; padding-top: 0; }
li:last-child { padding-bottom: 0; }
.nome { color: #eceef4; font-weight: 550; }
.pasta { color: #8a8fa0; font-size: 13px; overflow-wrap: anywhere; }
.vazio, .nota { margin: 0; color: #8a8fa0; }
.aviso { margin: 0; color: #f0b36b; }
.contadores { display: grid; grid-template-columns: 1fr 1fr; gap: 12px; margin: 14px 0 0; }
.contador { background: #14151a; border: 1px solid #262833; border-radius: 10px; padding: 14px 16px; }
.valor { display: block; font-size: 28px; font-weight: 650; color: #eceef4; font-variant-numeric: tabular-nums; }
.rotulo { color: #8a8fa0; font-size: 13px; }
.botoes { display: flex; gap: 8px; margin-top: 12px; flex-wrap: wrap; }
button {
  font: inherit; font-size: 13px; color: #dfe2ea; background: #262833;
  border: 1px solid #323544; border-radius: 8px; padding: 6px 12px; cursor: pointer;
}
button:hover:not(:disabled) { background: #2e3140; }
button:focus-visible { outline: 2px solid #6b7cff; outline-offset: 2px; }
button:disabled { opacity: 0.45; cursor: default; }
button.principal { background: #4b57c9; border-color: #5965d6; color: #fff; }
button.principal:hover:not(:disabled) { background: #5662d6; }
#estado { margin: 12px 0 0; color: #f0b36b; font-size: 13px; }
#estado:empty { display: none; }
`;

// The panel only talks to this same origin; the Origin and Content-Type the
// browser attaches are what the demo endpoints check against CSRF.
const SCRIPT = `
const estado = document.getElementById('estado');
function mostrar(contagem) {
  document.getElementById('ativos').textContent = contagem.ativos;
  document.getElementById('naoSalvos').textContent = contagem.naoSalvos;
  document.getElementById('parar').disabled = contagem.ativos === 0;
  document.getElementById('limpar').disabled = contagem.naoSalvos === 0;
}
for (const botao of document.querySelectorAll('button[data-rota]')) {
  botao.addEventListener('click', async () => {
    try {
      const resposta = await fetch(botao.dataset.rota, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ acao: botao.dataset.acao }),
      });
      if (!resposta.ok) throw new Error(String(resposta.status));
      mostrar(await resposta.json());
      estado.textContent = '';
    } catch {
      estado.textContent = 'Não foi possível atualizar a atividade.';
    }
  });
}
`;

function documento(nonce, titulo, corpo, script = '') {
  return `<!doctype html>
<html lang="pt-BR">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escaparHtml(titulo)}</title>
<style nonce="${nonce}">${ESTILO}</style>
</head>
<body>
${corpo}
${script ? `<script nonce="${nonce}">${script}</script>` : ''}
</body>
</html>
`;
}

function listaProjetos(leitura) {
  if (leitura.erro) return `<p class="aviso">${escaparHtml(leitura.erro)}</p>`;
  if (leitura.projetos.length === 0) return '<p class="vazio">Nenhum projeto ainda.</p>';
  const itens = leitura.projetos.map((p) => {
    const nome = typeof p.nome === 'string' && p.nome !== '' ? p.nome : '(sem nome)';
    const pasta = typeof p.pasta === 'string' ? `<div class="pasta">${escaparHtml(p.pasta)}</div>` : '';
    return `<li><div class="nome">${escaparHtml(nome)}</div>${pasta}</li>`;
  });
  return `<ul>${itens.join('')}</ul>`;
}

function paginaInicial(nonce, leitura) {
  const corpo = `<main id="dorv-pronto">
<header>
  <div class="marca" aria-hidden="true">D</div>
  <div><h1>Dorv</h1><p class="lema">Seu espaço de trabalho local</p></div>
</header>
<section aria-labelledby="t-dados">
  <h2 id="t-dados">Pasta de dados</h2>
  <code>${escaparHtml(ambiente.dados)}</code>
</section>
<section aria-labelledby="t-projetos">
  <h2 id="t-projetos">Projetos</h2>
  ${listaProjetos(leitura)}
</section>
<section aria-labelledby="t-atividade">
  <h2 id="t-atividade">Atividade (demonstração)</h2>
  <p class="nota">Experimente como o Dorv se comporta ao fechar com trabalho em andamento.</p>
  <div class="contadores">
    <div class="contador">
      <span class="valor" id="ativos">${atividade.ativos}</span>
      <span class="rotulo">Conversas ativas</span>
      <div class="botoes">
        <button class="principal" data-rota="/api/demo/conversa" data-acao="iniciar">Iniciar conversa</button>
        <button id="parar" data-rota="/api/demo/conversa" data-acao="parar"${atividade.ativos === 0 ? ' disabled' : ''}>Parar conversa</button>
      </div>
    </div>
    <div class="contador">
      <span class="valor" id="naoSalvos">${atividade.naoSalvos}</span>
      <span class="rotulo">Arquivos não salvos</span>
      <div class="botoes">
        <button class="principal" data-rota="/api/demo/arquivo" data-acao="marcar">Marcar arquivo</button>
        <button id="limpar" data-rota="/api/demo/arquivo" data-acao="limpar"${atividade.naoSalvos === 0 ? ' disabled' : ''}>Limpar arquivo</button>
      </div>
    </div>
  </div>
  <p id="estado" role="status" aria-live="polite"></p>
</section>
</main>`;
  return documento(nonce, 'Dorv', corpo, SCRIPT);
}

function paginaNegada(nonce) {
  const corpo = `<main>
<header>
  <div class="marca" aria-hidden="true">D</div>
  <div><h1>Acesso negado</h1><p class="lema">Abra o Dorv pelo aplicativo para ver esta página.</p></div>
</header>
</main>`;
  return documento(nonce, 'Dorv', corpo);
}

async function lerProjetos() {
  let texto;
  try {
    texto = await readFile(join(ambiente.dados, 'projetos.json'), 'utf8');
  } catch (erro) {
    if (erro.code === 'ENOENT') return { projetos: [] };
    log(`projetos.json ilegível (${erro.code ?? erro.message})`);
    return { erro: 'Não foi possível ler projetos.json.' };
  }
  try {
    const valor = JSON.parse(texto);
    if (!Array.isArray(valor)) throw new Error('não é uma lista');
    return { projetos: valor.filter((p) => p !== null && typeof p === 'object') };
  } catch (erro) {
    log(`projetos.json inválido (${erro.message})`);
    return { erro: 'O arquivo projetos.json não está no formato esperado.' };
  }
}

// ---------------------------------------------------------------- requests

function temSessao(req) {
  const cabecalho = req.headers.cookie ?? '';
  let valida = false;
  for (const parte of cabecalho.split(';')) {
    const igual = parte.indexOf('=');
    if (igual < 0 || parte.slice(0, igual).trim() !== NOME_COOKIE) continue;
    // Every candidate is checked, so timing does not reveal which one matched.
    if (confere(parte.slice(igual + 1).trim(), segredos.cookie)) valida = true;
  }
  return valida;
}

function temToken(req) {
  return confere(req.headers['x-dorv-token'], segredos.token);
}

function entrar(res, consulta) {
  const ticket = new URLSearchParams(consulta).get('k');
  const aceito = segredos.ticket !== null && ticket !== null && confere(ticket, segredos.ticket);
  if (!aceito) return responderPagina(res, 403, paginaNegada);
  segredos.ticket = null;
  responder(res, 303, 'text/plain; charset=utf-8', '', {
    Location: '/',
    'Set-Cookie': `${NOME_COOKIE}=${valorCookie}; HttpOnly; SameSite=Strict; Path=/`,
  });
}

// Waits for the whole request body (up to `limite` bytes) so that closing
// the connection afterwards never resets it under unread data.
function lerCorpo(req, limite) {
  return new Promise((concluir) => {
    const partes = [];
    let tamanho = 0;
    req.on('data', (parte) => {
      tamanho += parte.length;
      if (tamanho <= limite) partes.push(parte);
    });
    req.on('end', () => concluir(tamanho <= limite ? Buffer.concat(partes).toString('utf8') : null));
    req.on('error', () => concluir(null));
  });
}

function sair(codigo) {
  if (encerrando) return;
  encerrando = true;
  log(`encerrando (código ${codigo})`);
  process.exitCode = codigo;
  servidor.close();
  setTimeout(() => process.exit(codigo), PRAZO_SAIDA_MS).unref();
}

async function apiShell(req, res, caminho) {
  await lerCorpo(req, LIMITE_CORPO);
  if (!temToken(req)) return responderJson(res, 401, { erro: 'não autorizado' });
  if (caminho === '/api/atividade') {
    if (req.method !== 'GET') return metodoNaoPermitido(res, 'GET');
    return responderJson(res, 200, atividade);
  }
  if (req.method !== 'POST') return metodoNaoPermitido(res, 'POST');
  const codigo = caminho === '/api/encerrar' ? 0 : CODIGO_REINICIAR;
  res.on('finish', () => sair(codigo));
  responderJson(res, 200, { ok: true });
}

const ACOES_DEMO = {
  '/api/demo/conversa': { iniciar: ['ativos', 1], parar: ['ativos', -1] },
  '/api/demo/arquivo': { marcar: ['naoSalvos', 1], limpar: ['naoSalvos', -1] },
};

function pedidoDaPagina(req) {
  const tipo = (req.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
  const origem = req.headers.origin;
  return tipo === 'application/json' && (origem === undefined || origem === `http://127.0.0.1:${portaReal}`);
}

async function apiDemo(req, res, acoes) {
  const corpo = await lerCorpo(req, LIMITE_CORPO);
  if (req.method !== 'POST') return metodoNaoPermitido(res, 'POST');
  if (!pedidoDaPagina(req)) return responderJson(res, 403, { erro: 'pedido recusado' });
  if (corpo === null) return responderJson(res, 413, { erro: 'pedido grande demais' });
  let acao;
  try {
    acao = JSON.parse(corpo)?.acao;
  } catch {
    return responderJson(res, 400, { erro: 'JSON inválido' });
  }
  const passo = typeof acao === 'string' && Object.hasOwn(acoes, acao) ? acoes[acao] : null;
  if (!passo) return responderJson(res, 400, { erro: 'ação desconhecida' });
  const [contador, delta] = passo;
  atividade[contador] = Math.max(0, atividade[contador] + delta);
  responderJson(res, 200, atividade);
}

function metodoNaoPermitido(res, permitido) {
  responder(res, 405, 'text/plain; charset=utf-8', 'Método não permitido\n', { Allow: permitido });
}

async function paginas(req, res, caminho) {
  const leitura = req.method === 'GET' || req.method === 'HEAD';
  if (caminho === '/') {
    if (!leitura) return metodoNaoPermitido(res, 'GET, HEAD');
    const projetos = await lerProjetos();
    return responderPagina(res, 200, (nonce) => paginaInicial(nonce, projetos));
  }
  // The web view asks for an icon on its own; answering keeps the log quiet.
  if (caminho === '/favicon.ico') return responder(res, 204, 'text/plain', '');
  responder(res, 404, 'text/plain; charset=utf-8', 'Não encontrado\n');
}

async function atender(req, res) {
  res.on('finish', () => log(`${req.method} ${caminhoParaLog(req.url)} ${res.statusCode}`));

  // Only the exact loopback authority is served: a page on any other name
  // that resolves here (DNS rebinding) never reaches the handlers.
  if (req.headers.host !== `127.0.0.1:${portaReal}`) {
    req.resume();
    return responder(res, 421, 'text/plain; charset=utf-8', 'Host não reconhecido\n');
  }
  const interrogacao = req.url.indexOf('?');
  const caminho = interrogacao < 0 ? req.url : req.url.slice(0, interrogacao);
  const consulta = interrogacao < 0 ? '' : req.url.slice(interrogacao + 1);

  if (caminho === '/__entrada') {
    req.resume();
    if (req.method !== 'GET') return metodoNaoPermitido(res, 'GET');
    return entrar(res, consulta);
  }
  if (caminho === '/api/atividade' || caminho === '/api/encerrar' || caminho === '/api/reiniciar') {
    return apiShell(req, res, caminho);
  }
  if (!temSessao(req)) {
    req.resume();
    return responderPagina(res, 403, paginaNegada);
  }
  if (Object.hasOwn(ACOES_DEMO, caminho)) return apiDemo(req, res, ACOES_DEMO[caminho]);
  req.resume();
  return paginas(req, res, caminho);
}

// The query string may carry the entry ticket: it never reaches the log.
function caminhoParaLog(url) {
  const caminho = url.split('?', 1)[0];
  return caminho.length > 200 ? `${caminho.slice(0, 200)}…` : caminho;
}

// ------------------------------------------------------------------ start

// A silent client is dropped by its socket's own inactivity timer, which
// exists only while a connection is open. The server-wide sweep behind
// requestTimeout/headersTimeout would wake the idle process every 30 s, so it
// is pushed out of the way.
const opcoes = { connectionsCheckingInterval: 2 ** 31 - 1, requestTimeout: 0, headersTimeout: 0 };
const servidor = createServer(opcoes, (req, res) => {
  atender(req, res).catch((erro) => {
    log(`falha ao atender ${req.method} ${caminhoParaLog(req.url)}: ${erro?.stack ?? erro}`);
    if (!res.headersSent) responder(res, 500, 'text/plain; charset=utf-8', 'Erro interno\n');
  });
});
servidor.timeout = 15000;
// One request per connection: the shell's client reads to end of stream.
servidor.keepAliveTimeout = 1000;
servidor.maxRequestsPerSocket = 1;

servidor.on('error', (erro) => {
  if (erro.code === 'EADDRINUSE') falhar(`a porta ${ambiente.porta} já está em uso`);
  falhar(`não foi possível ouvir em 127.0.0.1:${ambiente.porta} (${erro.code ?? erro.message})`);
});

servidor.listen({ host: '127.0.0.1', port: ambiente.porta }, () => {
  portaReal = servidor.address().port;
  process.stdout.write(`{"pronto":true,"porta":${portaReal}}\n`);
  log(`ouvindo em 127.0.0.1:${portaReal}`);
});

// The session's end (logout, shutdown) signals every process of it, this one
// too, SIGTERM then SIGHUP: each ends it as the shell's stop request does.
for (const sinal of ['SIGTERM', 'SIGHUP', 'SIGINT']) process.on(sinal, () => sair(0));
