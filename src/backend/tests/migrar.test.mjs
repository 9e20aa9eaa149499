// Runs the import script on real folders and checks what is left behind,
// above all that a failed import never leaves projetos.json in the data folder.

import { describe, it, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const script = join(dirname(fileURLToPath(import.meta.url)), '..', 'migrar.mjs');

const pastas = [];
after(() => pastas.forEach((p) => rmSync(p, { recursive: true, force: true })));

// An old installation with the given files ({caminho relativo: conteúdo}).
function cenario(arquivos) {
  const raiz = mkdtempSync(join(tmpdir(), 'dorv-migrar-'));
  pastas.push(raiz);
  const antiga = join(raiz, 'antiga');
  mkdirSync(antiga);
  for (const [caminho, conteudo] of Object.entries(arquivos)) {
    mkdirSync(dirname(join(antiga, caminho)), { recursive: true });
    writeFileSync(join(antiga, caminho), conteudo);
  }
  return { raiz, antiga, dados: join(raiz, 'base', 'dados') };
}

function migrar(...argumentos) {
  const r = spawnSync(process.execPath, [script, ...argumentos], { encoding: 'utf8' });
  return { codigo: r.status, stderr: r.stderr, stdout: r.stdout };
}

// Every file below `pasta`, relative, with its content.
function conteudo(pasta) {
  const mapa = {};
  for (const nome of readdirSync(pasta, { recursive: true })) {
    const caminho = join(pasta, nome);
    if (statSync(caminho).isFile()) mapa[nome] = readFileSync(caminho, 'utf8');
  }
  return mapa;
}

const PROJETOS = '[{"nome":"Relatório","pasta":"/home/ana/relatório"}]';

describe('migrar.mjs', () => {
  it('copia conversas (recursivamente) e projetos.json, sem tocar na pasta antiga', () => {
    const arquivos = {
      'projetos.json': PROJETOS,
      'conversas/um.json': '{"id":1}',
      'conversas/2025/dois.json': '{"id":2}',
      'outro.txt': 'fica só na pasta antiga',
    };
    const { antiga, dados } = cenario(arquivos);
    const r = migrar(antiga, dados);
    assert.equal(r.codigo, 0, r.stderr);
    assert.equal(r.stderr, '');
    assert.deepEqual(conteudo(dados), {
      'projetos.json': PROJETOS,
      'conversas/um.json': '{"id":1}',
      'conversas/2025/dois.json': '{"id":2}',
    });
    assert.deepEqual(conteudo(antiga), arquivos);
  });

  it('importa sem conversas e repete uma importação interrompida', () => {
    const { antiga, dados } = cenario({ 'projetos.json': PROJETOS });
    // What an interrupted earlier attempt leaves: some conversations, no projetos.json.
    mkdirSync(join(dados, 'conversas'), { recursive: true });
    writeFileSync(join(dados, 'conversas', 'meia.json'), '{');
    assert.equal(migrar(antiga, dados).codigo, 0);
    assert.equal(readFileSync(join(dados, 'projetos.json'), 'utf8'), PROJETOS);
  });

  const falhas = [
    ['pasta antiga inexistente', {}, (c) => [join(c.raiz, 'nao-existe'), c.dados], /pasta antiga não encontrada/],
    ['pasta antiga é um arquivo', { x: '' }, (c) => [join(c.antiga, 'x'), c.dados], /pasta antiga não encontrada/],
    ['sem projetos.json', { 'conversas/um.json': '{}' }, (c) => [c.antiga, c.dados], /não tem projetos\.json/],
    ['projetos.json quebrado', { 'projetos.json': '[{"nome":' }, (c) => [c.antiga, c.dados], /não é um JSON válido/],
    ['pasta de dados sob um arquivo', { 'projetos.json': PROJETOS }, (c) => {
      writeFileSync(join(c.raiz, 'bloqueio'), '');
      return [c.antiga, join(c.raiz, 'bloqueio', 'dados')];
    }, /não foi possível criar a pasta de dados/],
    ['conversas impossíveis de copiar', { 'projetos.json': PROJETOS, 'conversas/um.json': '{}' }, (c) => {
      mkdirSync(c.dados, { recursive: true });
      writeFileSync(join(c.dados, 'conversas'), 'um arquivo no lugar da pasta');
      return [c.antiga, c.dados];
    }, /não foi possível copiar as conversas/],
    ['projetos.json impossível de gravar', { 'projetos.json': PROJETOS }, (c) => {
      mkdirSync(join(c.dados, 'projetos.json', 'ocupado'), { recursive: true });
      return [c.antiga, c.dados];
    }, /não foi possível gravar projetos\.json/],
  ];
  for (const [nome, arquivos, argumentos, motivo] of falhas) {
    it(`falha com motivo numa linha: ${nome}`, () => {
      const c = cenario(arquivos);
      const antes = conteudo(c.antiga);
      const r = migrar(...argumentos(c));
      assert.equal(r.codigo, 1);
      assert.match(r.stderr, motivo);
      assert.match(r.stderr, /^[^\n]+\n$/);
      assert.deepEqual(conteudo(c.antiga), antes);
      // No projetos.json file (and no temporary one) may be left in the data folder.
      let restantes = [];
      try {
        restantes = readdirSync(c.dados).filter((n) => n.includes('projetos'));
      } catch {}
      for (const n of restantes) assert.ok(statSync(join(c.dados, n)).isDirectory(), `sobrou ${n}`);
    });
  }

  it('recusa uma linha de comando errada', () => {
    for (const argumentos of [[], ['só-uma'], ['a', 'b', 'c']]) {
      const r = migrar(...argumentos);
      assert.equal(r.codigo, 2, argumentos.join(' '));
      assert.match(r.stderr, /^uso: /);
    }
  });
});
