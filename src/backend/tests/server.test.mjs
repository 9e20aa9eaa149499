// Runs the real server as a child process on a real loopback port, the way
// the desktop shell does, and talks to it over plain HTTP.

import { describe, it, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { closeSync, mkdtempSync, openSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { request } from 'node:http';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const raiz = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
const script = join(raiz, 'src', 'backend', 'server.mjs');
const LINHA_PRONTO = /^\{"pronto":true,"porta":(\d+)\}\n$/;

const pastas = [];
function pastaTemporaria() {
  const pasta = mkdtempSync(join(tmpdir(), 'dorv-servidor-'));
  pastas.push(pasta);
  return pasta;
}
after(() => pastas.forEach((p) => rmSync(p, { recursive: true, force: true })));

const vivos = new Set();
after(() => vivos.forEach((p) => p.kill('SIGKILL')));

const novoToken = () => randomBytes(24).toString('hex');
const novoTicket = () => randomBytes(32).toString('hex');

// Starts the server and resolves once its readiness line arrives, or rejects
// with its stderr when it exits first. `fim` resolves with the exit code;
// `saida` and `log` keep growing with stdout and stderr.
function iniciar({ token = novoToken(), ticket, porta = '0', dados = join(pastaTemporaria(), 'dados') } = {}) {
  const env = { PATH: process.env.PATH, DORV_TOKEN: token, DORV_DADOS_BASE: dados, DORV_PORT: porta };
  if (ticket !== undefined) env.DORV_BOOTSTRAP_TICKET = ticket;
  return iniciarCom(env).then((s) => Object.assign(s, { token, ticket, dados }));
}

function iniciarCom(env, erros = 'pipe') {
  const processo = spawn(process.execPath, [script], { cwd: raiz, env, stdio: ['ignore', 'pipe', erros] });
  vivos.add(processo);
  const servidor = { processo, saida: '', log: '' };
  servidor.fim = new Promise((concluir) => {
    processo.on('exit', (codigo, sinal) => {
      vivos.delete(processo);
      concluir({ codigo, sinal });
    });
  });
  processo.stderr?.on('data', (d) => (servidor.log += d));
  return new Promise((concluir, rejeitar) => {
    processo.stdout.on('data', (d) => {
      servidor.saida += d;
      const m = LINHA_PRONTO.exec(servidor.saida);
      if (m) concluir(Object.assign(servidor, { porta: Number(m[1]) }));
    });
    servidor.fim.then(({ codigo }) => {
      const erro = new Error(`servidor saiu (${codigo}) antes de pronto: ${servidor.log}`);
      Object.assign(erro, { codigo, saida: servidor.saida, log: servidor.log });
      rejeitar(erro);
    });
  });
}

// One HTTP exchange on its own connection, read to the end of the stream
// (as the shell reads), so a server that kept the connection open would hang
// the test instead of passing it.
function pedir(porta, { metodo = 'GET', caminho = '/', host = `127.0.0.1:${porta}`, cabecalhos = {}, corpo } = {}) {
  return new Promise((concluir, rejeitar) => {
    const headers = Object.fromEntries(Object.entries({ Host: host, ...cabecalhos }).filter(([, v]) => v !== undefined));
    const req = request(
      { host: '127.0.0.1', port: porta, method: metodo, path: caminho, agent: false, headers },
      (res) => {
        let texto = '';
        res.setEncoding('utf8');
        res.on('data', (d) => (texto += d));
        res.on('end', () => res.socket.once('close', () => concluir({ status: res.statusCode, headers: res.headers, corpo: texto })));
      },
    );
    req.on('error', rejeitar);
    req.end(corpo);
  });
}

const comToken = (token) => ({ 'X-Dorv-Token': token });
const comCookie = (cookie) => ({ Cookie: cookie });

async function entrarCom(servidor) {
  const res = await pedir(servidor.porta, { caminho: `/__entrada?k=${servidor.ticket}` });
  assert.equal(res.status, 303);
  return res.headers['set-cookie'][0].split(';')[0];
}

function demo(servidor, cookie, rota, acao, extra = {}) {
  return pedir(servidor.porta, {
    metodo: 'POST',
    caminho: `/api/demo/${rota}`,
    cabecalhos: { ...comCookie(cookie), 'Content-Type': 'application/json', Origin: `http://127.0.0.1:${servidor.porta}`, ...extra },
    corpo: JSON.stringify({ acao }),
  });
}

async function atividade(servidor) {
  const res = await pedir(servidor.porta, { caminho: '/api/atividade', cabecalhos: comToken(servidor.token) });
  assert.equal(res.status, 200);
  return JSON.parse(res.corpo);
}

describe('inicialização', () => {
  it('escreve só a linha de prontidão no stdout, com a porta real, e cria a pasta de dados', async () => {
    const dados = join(pastaTemporaria(), 'a', 'b', 'dados');
    const s = await iniciar({ dados });
    assert.match(s.saida, LINHA_PRONTO);
    assert.ok(s.porta > 0);
    assert.ok(existsSync(dados));
    assert.equal((await pedir(s.porta, { caminho: '/api/atividade', cabecalhos: comToken(s.token) })).status, 200);
    s.processo.kill('SIGTERM');
    assert.deepEqual(await s.fim, { codigo: 0, sinal: null });
    assert.equal(s.saida, `{"pronto":true,"porta":${s.porta}}\n`);
  });

  it('respeita DORV_PORT fixa e falha com motivo quando ela está ocupada', async () => {
    const ocupante = createServer();
    await new Promise((ok) => ocupante.listen(0, '127.0.0.1', ok));
    const porta = ocupante.address().port;

    const recusado = await iniciar({ porta: String(porta) }).then(
      () => assert.fail('deveria ter falhado'),
      (erro) => erro,
    );
    assert.notEqual(recusado.codigo, 0);
    assert.equal(recusado.saida, '');
    assert.match(recusado.log, new RegExp(`${porta}.*em uso`));

    await new Promise((ok) => ocupante.close(ok));
    const s = await iniciar({ porta: String(porta) });
    assert.equal(s.porta, porta);
    s.processo.kill('SIGTERM');
    await s.fim;
  });

  const ambientesInvalidos = [
    ['token curto', { DORV_TOKEN: 'ab'.repeat(23) }],
    ['token em maiúsculas', { DORV_TOKEN: 'AB'.repeat(24) }],
    ['token ausente', { DORV_TOKEN: undefined }],
    ['pasta de dados ausente', { DORV_DADOS_BASE: undefined }],
    ['porta não numérica', { DORV_PORT: 'abc' }],
    ['porta grande demais', { DORV_PORT: '70000' }],
    ['ticket malformado', { DORV_BOOTSTRAP_TICKET: 'xyz' }],
  ];
  for (const [nome, mudanca] of ambientesInvalidos) {
    it(`recusa ambiente inválido: ${nome}`, async () => {
      const env = { PATH: process.env.PATH, DORV_TOKEN: novoToken(), DORV_DADOS_BASE: pastaTemporaria(), DORV_PORT: '0', ...mudanca };
      for (const chave of Object.keys(env)) if (env[chave] === undefined) delete env[chave];
      const erro = await iniciarCom(env).then(() => assert.fail('deveria ter falhado'), (e) => e);
      assert.equal(erro.codigo, 1);
      assert.equal(erro.saida, '');
      assert.notEqual(erro.log, '');
    });
  }
});

describe('entrada e sessão', () => {
  it('aceita o ticket uma única vez e devolve um cookie de sessão seguro', async () => {
    const s = await iniciar({ ticket: novoTicket() });
    const outro = novoTicket();
    const recusas = [
      ['sem k', '/__entrada'],
      ['k vazio', '/__entrada?k='],
      ['k errado', `/__entrada?k=${outro}`],
      ['k com tamanho diferente', `/__entrada?k=${s.ticket}0`],
      ['prefixo do ticket', `/__entrada?k=${s.ticket.slice(0, 32)}`],
    ];
    for (const [nome, caminho] of recusas) {
      assert.equal((await pedir(s.porta, { caminho })).status, 403, nome);
    }

    const res = await pedir(s.porta, { caminho: `/__entrada?k=${s.ticket}` });
    assert.equal(res.status, 303);
    assert.equal(res.headers.location, '/');
    const [cookie] = res.headers['set-cookie'];
    assert.match(cookie, /; HttpOnly/);
    assert.match(cookie, /; SameSite=Strict/);
    assert.match(cookie, /; Path=\//);
    assert.ok(!cookie.includes(s.token));
    assert.ok(!cookie.includes(s.ticket));

    assert.equal((await pedir(s.porta, { caminho: `/__entrada?k=${s.ticket}` })).status, 403, 'reuso');
    s.processo.kill('SIGTERM');
    await s.fim;
    for (const segredo of [s.token, s.ticket, cookie.split(';')[0].split('=')[1]]) {
      assert.ok(!s.log.includes(segredo), 'segredo no log');
    }
    assert.match(s.log, /GET \/__entrada 303/);
  });

  it('exige o cookie nas páginas, e o cookie de um lançamento não vale no seguinte', async () => {
    const token = novoToken();
    const dados = join(pastaTemporaria(), 'dados');
    const primeiro = await iniciar({ token, dados, ticket: novoTicket() });
    const cookie = await entrarCom(primeiro);

    const semSessao = [
      ['sem cookie', {}],
      ['cookie errado', comCookie('dorv_sessao=' + 'a'.repeat(64))],
      ['cookie com outro nome', comCookie(cookie.replace(/^[^=]+/, 'outro'))],
      ['só o token', comToken(token)],
    ];
    for (const [nome, cabecalhos] of semSessao) {
      const res = await pedir(primeiro.porta, { cabecalhos });
      assert.equal(res.status, 403, nome);
      assert.match(res.headers['content-type'], /^text\/html/);
      assert.match(res.corpo, /lang="pt-BR"/);
    }
    assert.equal((await pedir(primeiro.porta, { cabecalhos: comCookie(`tema=escuro; ${cookie}`) })).status, 200);

    await pedir(primeiro.porta, { metodo: 'POST', caminho: '/api/encerrar', cabecalhos: comToken(token) });
    assert.equal((await primeiro.fim).codigo, 0);

    const segundo = await iniciar({ token, dados, ticket: novoTicket() });
    assert.equal((await pedir(segundo.porta, { cabecalhos: comCookie(cookie) })).status, 403, 'cookie antigo');
    assert.equal((await pedir(segundo.porta, { caminho: `/__entrada?k=${primeiro.ticket}` })).status, 403);
    const novo = await entrarCom(segundo);
    assert.notEqual(novo, cookie);
    assert.equal((await pedir(segundo.porta, { cabecalhos: comCookie(novo) })).status, 200, 'cookie novo');
    segundo.processo.kill('SIGTERM');
    await segundo.fim;
  });
});

describe('barreiras', () => {
  it('recusa a API do shell sem o token exato', async () => {
    const s = await iniciar({ ticket: novoTicket() });
    const cookie = await entrarCom(s);
    const tokens = [
      ['sem cabeçalho', {}],
      ['token errado', comToken(novoToken())],
      ['token em maiúsculas', comToken(s.token.toUpperCase())],
      ['token com sobra', comToken(s.token + '0')],
      ['só o cookie', comCookie(cookie)],
    ];
    const rotas = [['GET', '/api/atividade'], ['POST', '/api/encerrar'], ['POST', '/api/reiniciar']];
    for (const [metodo, caminho] of rotas) {
      for (const [nome, cabecalhos] of tokens) {
        assert.equal((await pedir(s.porta, { metodo, caminho, cabecalhos })).status, 401, `${caminho}: ${nome}`);
      }
    }
    assert.equal(s.processo.exitCode, null, 'nenhuma recusa encerra o servidor');
    s.processo.kill('SIGTERM');
    await s.fim;
  });

  it('recusa qualquer Host que não seja 127.0.0.1:<porta>, sem gastar o ticket', async () => {
    const s = await iniciar({ ticket: novoTicket() });
    const hosts = [`localhost:${s.porta}`, '127.0.0.1', `127.0.0.1:${s.porta + 1}`, `[::1]:${s.porta}`, 'atacante.example', `127.0.0.1:${s.porta}.atacante.example`];
    for (const host of hosts) {
      const pedidos = [
        { caminho: `/__entrada?k=${s.ticket}` },
        { caminho: '/api/atividade', cabecalhos: comToken(s.token) },
        { metodo: 'POST', caminho: '/api/encerrar', cabecalhos: comToken(s.token) },
      ];
      for (const pedido of pedidos) {
        const { status } = await pedir(s.porta, { ...pedido, host });
        assert.ok(status === 421 || status === 403, `${host} ${pedido.caminho}: ${status}`);
      }
    }
    const cookie = await entrarCom(s);
    assert.equal((await pedir(s.porta, { host: 'localhost', cabecalhos: comCookie(cookie) })).status, 421);
    s.processo.kill('SIGTERM');
    assert.equal((await s.fim).codigo, 0);
  });

  it('fecha a conexão depois de cada resposta', async () => {
    const s = await iniciar({ ticket: novoTicket() });
    const pedidos = [
      { caminho: `/__entrada?k=${s.ticket}` },
      { caminho: '/' },
      { caminho: '/api/atividade', cabecalhos: comToken(s.token) },
      { caminho: '/api/atividade' },
      { caminho: '/', host: 'localhost' },
      { caminho: '/nao-existe' },
    ];
    for (const pedido of pedidos) {
      // Asking for keep-alive must not change the answer.
      const res = await pedir(s.porta, { ...pedido, cabecalhos: { Connection: 'keep-alive', ...pedido.cabecalhos } });
      assert.equal(res.headers.connection, 'close', pedido.caminho);
      assert.equal(res.headers['x-content-type-options'], 'nosniff', pedido.caminho);
    }
    s.processo.kill('SIGTERM');
    await s.fim;
  });
});

describe('página inicial', () => {
  async function paginaCom(projetos) {
    const dados = join(pastaTemporaria(), 'dados');
    const s = await iniciar({ dados, ticket: novoTicket() });
    if (projetos !== undefined) writeFileSync(join(dados, 'projetos.json'), projetos);
    const res = await pedir(s.porta, { cabecalhos: comCookie(await entrarCom(s)) });
    s.processo.kill('SIGTERM');
    await s.fim;
    return { ...res, dados };
  }

  it('mostra nome, pasta de dados e projetos, sob uma CSP estrita com nonce', async () => {
    const projetos = [{ nome: 'Relatório <b>anual</b>', pasta: '/home/ana/relatório' }, { nome: 'Site', pasta: '/srv/site' }];
    const res = await paginaCom(JSON.stringify(projetos));
    assert.equal(res.status, 200);
    assert.equal(res.headers['content-type'], 'text/html; charset=utf-8');
    assert.equal(res.headers['x-content-type-options'], 'nosniff');
    assert.match(res.corpo, /<title>Dorv<\/title>/);
    assert.match(res.corpo, /<html lang="pt-BR">/);
    assert.match(res.corpo, /id="dorv-pronto"/);
    assert.ok(res.corpo.includes(res.dados));
    assert.ok(res.corpo.includes('Relatório &#60;b&#62;anual&#60;/b&#62;'));
    assert.ok(!res.corpo.includes('<b>anual'));
    assert.ok(res.corpo.includes('/srv/site'));
    assert.ok(!res.corpo.includes('Nenhum projeto ainda.'));
    for (const cor of ['#14151a', '#c9ccd6', '15px']) assert.ok(res.corpo.includes(cor), cor);

    const csp = res.headers['content-security-policy'];
    assert.match(csp, /default-src 'self'/);
    assert.ok(!/unsafe-inline|unsafe-eval|\*/.test(csp), csp);
    const [, nonce] = /'nonce-([^']+)'/.exec(csp);
    for (const tag of res.corpo.match(/<(script|style)[^>]*>/g)) assert.ok(tag.includes(`nonce="${nonce}"`), tag);
  });

  const semProjetos = [
    ['arquivo ausente', undefined, 'Nenhum projeto ainda.'],
    ['lista vazia', '[]', 'Nenhum projeto ainda.'],
    ['JSON quebrado', '[{"nome":', 'projetos.json não está no formato esperado'],
    ['objeto em vez de lista', '{"nome":"x"}', 'projetos.json não está no formato esperado'],
  ];
  for (const [nome, conteudo, texto] of semProjetos) {
    it(`sem projetos legíveis (${nome}) mostra um aviso`, async () => {
      const res = await paginaCom(conteudo);
      assert.equal(res.status, 200);
      assert.ok(res.corpo.includes(texto));
    });
  }

  it('usa um nonce novo a cada resposta', async () => {
    const s = await iniciar({ ticket: novoTicket() });
    const cookie = await entrarCom(s);
    const nonces = new Set();
    for (let i = 0; i < 3; i++) {
      const res = await pedir(s.porta, { cabecalhos: comCookie(cookie) });
      nonces.add(/'nonce-([^']+)'/.exec(res.headers['content-security-policy'])[1]);
    }
    assert.equal(nonces.size, 3);
    s.processo.kill('SIGTERM');
    await s.fim;
  });
});

describe('atividade de demonstração', () => {
  it('as contagens seguem os botões e nunca ficam negativas', async () => {
    const s = await iniciar({ ticket: novoTicket() });
    const cookie = await entrarCom(s);
    const passos = [
      ['conversa', 'iniciar', { ativos: 1, naoSalvos: 0 }],
      ['conversa', 'iniciar', { ativos: 2, naoSalvos: 0 }],
      ['arquivo', 'marcar', { ativos: 2, naoSalvos: 1 }],
      ['conversa', 'parar', { ativos: 1, naoSalvos: 1 }],
      ['conversa', 'parar', { ativos: 0, naoSalvos: 1 }],
      ['conversa', 'parar', { ativos: 0, naoSalvos: 1 }],
      ['arquivo', 'limpar', { ativos: 0, naoSalvos: 0 }],
      ['arquivo', 'limpar', { ativos: 0, naoSalvos: 0 }],
      ['arquivo', 'marcar', { ativos: 0, naoSalvos: 1 }],
    ];
    for (const [rota, acao, esperado] of passos) {
      const res = await demo(s, cookie, rota, acao);
      assert.equal(res.status, 200, `${rota} ${acao}`);
      assert.deepEqual(JSON.parse(res.corpo), esperado);
      assert.deepEqual(await atividade(s), esperado);
    }
    const pagina = await pedir(s.porta, { cabecalhos: comCookie(cookie) });
    assert.match(pagina.corpo, /id="naoSalvos">1</);
    s.processo.kill('SIGTERM');
    await s.fim;
  });

  it('recusa pedidos que não vêm da própria página', async () => {
    const s = await iniciar({ ticket: novoTicket() });
    const cookie = await entrarCom(s);
    const recusas = [
      ['sem cookie', 403, { Cookie: '' }],
      ['só o token', 403, { Cookie: '', ...comToken(s.token) }],
      ['outra origem', 403, { Origin: 'http://atacante.example' }],
      ['origem localhost', 403, { Origin: `http://localhost:${s.porta}` }],
      ['formulário', 403, { 'Content-Type': 'application/x-www-form-urlencoded' }],
      ['texto simples', 403, { 'Content-Type': 'text/plain' }],
      ['outro Host', 421, { Host: `localhost:${s.porta}` }],
      ['outro Host, mesma origem', 421, { Host: 'atacante.example', Origin: 'http://atacante.example' }],
    ];
    for (const [nome, status, extra] of recusas) {
      const res = await demo(s, cookie, 'conversa', 'iniciar', extra);
      assert.equal(res.status, status, nome);
    }
    const invalidos = [
      ['ação desconhecida', '{"acao":"explodir"}'],
      ['ação herdada', '{"acao":"toString"}'],
      ['ação fora de uma string', '{"acao":["iniciar"]}'],
      ['JSON quebrado', '{"acao":'],
    ];
    for (const [nome, corpo] of invalidos) {
      const res = await pedir(s.porta, {
        metodo: 'POST',
        caminho: '/api/demo/arquivo',
        cabecalhos: { ...comCookie(cookie), 'Content-Type': 'application/json' },
        corpo,
      });
      assert.equal(res.status, 400, nome);
    }
    const semOrigem = await demo(s, cookie, 'conversa', 'iniciar', { Origin: undefined });
    assert.equal(semOrigem.status, 200, 'sem Origin é aceito');
    assert.deepEqual(await atividade(s), { ativos: 1, naoSalvos: 0 });
    s.processo.kill('SIGTERM');
    await s.fim;
  });
});

describe('saída', () => {
  const saidas = [
    ['POST /api/encerrar', '/api/encerrar', 0],
    ['POST /api/reiniciar', '/api/reiniciar', 75],
  ];
  for (const [nome, caminho, codigo] of saidas) {
    it(`${nome} responde 200 e sai com ${codigo}`, async () => {
      const s = await iniciar();
      const res = await pedir(s.porta, { metodo: 'POST', caminho, cabecalhos: comToken(s.token) });
      assert.equal(res.status, 200);
      assert.deepEqual(await s.fim, { codigo, sinal: null });
    });
  }

  // The session's end signals the server with the shell: SIGTERM, SIGHUP.
  for (const sinal of ['SIGTERM', 'SIGHUP', 'SIGINT']) {
    it(`${sinal} fecha o servidor como POST /api/encerrar e sai com 0`, async () => {
      const s = await iniciar();
      s.processo.kill(sinal);
      assert.deepEqual(await s.fim, { codigo: 0, sinal: null });
      assert.match(s.log, /encerrando \(código 0\)/);
    });
  }
});

describe('disco cheio', () => {
  it('serve as páginas e atende o shell com o log em /dev/full', { skip: !existsSync('/dev/full') }, async () => {
    const token = novoToken();
    const ticket = novoTicket();
    const cheio = openSync('/dev/full', 'w');
    const s = await iniciarCom(
      { PATH: process.env.PATH, DORV_TOKEN: token, DORV_DADOS_BASE: join(pastaTemporaria(), 'dados'), DORV_PORT: '0', DORV_BOOTSTRAP_TICKET: ticket },
      cheio,
    ).finally(() => closeSync(cheio));
    Object.assign(s, { token, ticket });
    const cookie = await entrarCom(s);
    for (let vez = 0; vez < 3; vez++) {
      assert.equal((await pedir(s.porta, { cabecalhos: comCookie(cookie) })).status, 200, 'página');
      assert.equal((await pedir(s.porta, { caminho: '/api/atividade', cabecalhos: comToken(token) })).status, 200);
    }
    await pedir(s.porta, { metodo: 'POST', caminho: '/api/encerrar', cabecalhos: comToken(token) });
    assert.equal((await s.fim).codigo, 0);
  });
});
